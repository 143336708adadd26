// The game on its own clocks, nothing held or faked: a joined piece comes
// down by itself at the first stage's pace, and the time during which the
// game is stopped does not count on its clock. The game clock counts
// processor time in whole frames, so a game that has to share its processor
// falls slower or not at all: these tests run alone (RUN_SERIAL).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "helpers.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The lowest screen row of player 1's grid that shows a block, -1 while none
// shows. Before anything has settled, that is the bottom of the falling piece.
int piece_bottom(const PtyTerm &t)
{
    for (int r = 20; r >= 0; r--) {
        for (int c = 0; c < 9; c++) {
            Cell k = t.cell(c, r);
            if (k.bg > 0 && (k.ch.empty() || k.ch == " "))
                return r;
        }
    }
    return -1;
}

// What the system reports of a process: its state letter ('T' stopped) and
// the processor time it has used, in the system's clock ticks.
struct ProcessState {
    char state = '?';
    long long cpu_ticks = -1;
};

ProcessState process_state(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ProcessState p;
    size_t name_end = s.rfind(')'); // the command name may hold blanks
    if (name_end == std::string::npos)
        return p;
    std::istringstream in(s.substr(name_end + 1));
    in >> p.state;
    std::string skipped;
    for (int field = 4; field <= 13; field++) // parent .. major faults of children
        in >> skipped;
    long long user = 0, system = 0;
    if (in >> user >> system)
        p.cpu_ticks = user + system;
    return p;
}

// A game with player 1 joined; nobody presses a key afterwards.
class RealClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(start_game_with_player_1(t)) << t.screen();
        ASSERT_TRUE(t.wait_for([&] { return piece_bottom(t) >= 0; }, 20))
            << "the joined piece never came into sight by itself\n" << t.screen();
    }
    PtyTerm t{game()};
};

// At stage 1 a piece falls one row every 17 frames of 21 ms: six rows take
// about 2.1 s. The window only tells a piece that falls at about that pace
// from one that stands still, crawls, or drops every frame.
TEST_F(RealClock, AJoinedPieceFallsByItselfAtTheFirstStagesPace)
{
    const int from = piece_bottom(t);
    ASSERT_TRUE(t.wait_for([&] { return piece_bottom(t) > from; }, 20))
        << "the piece stands still without a key\n" << t.screen();
    const auto start = Clock::now();
    const int first = piece_bottom(t);
    std::set<int> rows_seen{first};
    int lowest = first;
    bool upwards = false;
    ASSERT_TRUE(t.wait_for([&] {
        int r = piece_bottom(t);
        if (r >= 0) {
            upwards = upwards || r < lowest;
            lowest = std::max(lowest, r);
            rows_seen.insert(r);
        }
        return r >= first + 6;
    }, 20)) << "the piece stopped on the way down\n" << t.screen();
    const double took = seconds_since(start);
    EXPECT_GE(took, 1.0) << "six rows in " << took << " s: far faster than the first stage's pace";
    EXPECT_LE(took, 10.0) << "six rows in " << took << " s: far slower than the first stage's pace";
    EXPECT_FALSE(upwards);
    // Row by row: each of the seven rows shows (one may slip by a busy reader).
    EXPECT_GE(rows_seen.size(), 6u) << "the piece jumped rows";
}

// Stopped ten times for half a second, and each time let run for a few
// frames of processor time: the stopped time is no processor time, so the
// piece falls at most the row or two of the frames it ran. A clock that
// counted the time on the wall would drop it a row after every stop.
TEST_F(RealClock, TheTimeTheGameIsStoppedDoesNotCount)
{
    auto stop = [&] {
        t.signal(SIGSTOP);
        return t.wait_for([&] { return process_state(t.pid()).state == 'T'; }, 10);
    };
    ASSERT_TRUE(stop());
    t.pump(100); // what it wrote before it stopped
    const int before = piece_bottom(t);
    ASSERT_GE(before, 0) << t.screen();
    const long long frames_worth = std::max(1L, 3 * sysconf(_SC_CLK_TCK) / 100); // 30 ms in clock ticks
    for (int round = 0; round < 10; round++) {
        t.pump(500);
        const long long used = process_state(t.pid()).cpu_ticks;
        ASSERT_GE(used, 0);
        t.signal(SIGCONT);
        // Runs until it has used about 30 ms of processor time: a frame or two.
        ASSERT_TRUE(t.wait_for([&] { return process_state(t.pid()).cpu_ticks >= used + frames_worth; }, 10))
            << "round " << round;
        ASSERT_TRUE(stop()) << "round " << round;
    }
    t.pump(100);
    const int after = piece_bottom(t);
    EXPECT_LE(after - before, 3) << "the piece fell from row " << before << " to row " << after
                                 << " while the game was stopped most of the time";
    t.signal(SIGCONT);
    EXPECT_TRUE(t.wait_for([&] { return piece_bottom(t) > after; }, 20)) << "the game went on\n" << t.screen();
}

} // namespace
