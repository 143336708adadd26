// The grace period look by look: the keeper's clock paced by the test, so
// that every coming and going falls between two known looks, and the look
// that ends the party is counted exactly.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>

#include "party.h"

namespace {

// What happens, in order: h the host starts, j a player joins, w a watcher
// joins, l the client attached longest leaves, . the keeper looks once and
// the party lives on. After them all the party lives on for as many looks
// as the grace has seconds, and the next look ends it.
struct Schedule {
    const char *name;
    const char *steps;
};

std::ostream &operator<<(std::ostream &os, const Schedule &s) { return os << s.steps; }

class GraceLooks : public Party, public ::testing::WithParamInterface<Schedule> {
protected:
    // The keeper's clock is a script of the test's: each time it is run it
    // notes the keeper's process id on a line of its own (the look before is
    // over), then waits for a line from the test's fifo.
    void SetUp() override
    {
        Party::SetUp();
        grace = 3;
        tick = dir + "/tick";
        looks = dir + "/looks";
        const std::string fifo = dir + "/fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        write_file(tick, std::string("#!") + BASH_BIN + "\necho \"$PPID\" >>'" + looks + "'\nread -r _ <>'" + fifo + "'\n",
                   0700);
    }
    void TearDown() override
    {
        // The keeper was started in a process group of its own, which its
        // clock shares.
        const std::string text = read_file(looks);
        const pid_t keeper = pid_t(atol(text.c_str()));
        if (keeper > 1 && process_alive(keeper))
            kill(-keeper, SIGKILL);
        Party::TearDown();
        if (fd >= 0)
            close(fd);
    }

    // Lets the keeper make one look and waits until it has made it: true
    // once it waits for the next, false once it has ended the party.
    bool look()
    {
        if (!pump_until([&] { return count_looks() > 0; }))
            return false;
        const size_t before = count_looks();
        EXPECT_EQ(write(fd, "\n", 1), 1);
        return pump_until([&] { return count_looks() > before; });
    }

    // Runs one step; false with a message when it could not be done.
    ::testing::AssertionResult step(char c)
    {
        switch (c) {
        case 'h': {
            PtyTerm &h = host();
            if (!h.wait_for([&] { return on_title(h); }))
                return ::testing::AssertionFailure() << "no title for the host\n" << h.screen() << h.stderr_text();
            note_server();
            attached.push_back(&h);
            break;
        }
        case 'j':
        case 'w': {
            PtyTerm &t = c == 'j' ? join() : start("watch");
            attached.push_back(&t);
            if (!wait_attached(int(attached.size())))
                return ::testing::AssertionFailure() << "the client did not come\n" << t.screen() << t.stderr_text();
            break;
        }
        case 'l':
            attached.front()->hangup();
            attached.pop_front();
            if (!wait_attached(int(attached.size())))
                return ::testing::AssertionFailure() << "the client did not go";
            break;
        case '.':
            if (!look())
                return ::testing::AssertionFailure() << "the party ended at a look within the grace period";
            break;
        }
        return ::testing::AssertionSuccess();
    }

private:
    size_t count_looks() const
    {
        const std::string text = read_file(looks);
        return size_t(std::count(text.begin(), text.end(), '\n'));
    }
    // Pumps the terminals until the condition holds (true) or the party's
    // server is gone (false).
    bool pump_until(const std::function<bool()> &pred)
    {
        bool held = false;
        eventually(
            [&] {
                for (auto &t : terms)
                    t->pump(0);
                held = pred();
                return held || !process_alive(server_pid());
            },
            10);
        return held;
    }

    std::string looks; // the clock's notes
    int fd = -1;       // the fifo, read and write
    std::deque<PtyTerm *> attached;
};

TEST_P(GraceLooks, ThePartyEndsOneWholeGraceAfterTheLastLeave)
{
    for (const char *s = GetParam().steps; *s; s++)
        ASSERT_TRUE(step(*s)) << "at step " << (s - GetParam().steps) << " of " << GetParam().steps;
    for (int i = 1; i <= grace; i++)
        ASSERT_TRUE(look()) << "the party ended at look " << i << " of the " << grace << " after the last leave";
    EXPECT_FALSE(look()) << "the party lived on past the grace period";
    EXPECT_TRUE(eventually([&] { return !process_alive(server_pid()) && !process_alive(game_pid()); }, 10));
}

INSTANTIATE_TEST_SUITE_P(
    Party, GraceLooks,
    ::testing::Values(Schedule{"LastClientLeaves", "hl"},
                      Schedule{"JoinSeenByALook", "hl..j.l"},
                      Schedule{"JoinAndLeaveBetweenTwoLooks", "hl..jl"},
                      Schedule{"ComingAndGoingAgain", "hl.j.l..j.l.jl"},
                      Schedule{"AWatcherKeepsIt", "hwl.........l"},
                      Schedule{"AWatcherBetweenTwoLooks", "hl..wl"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
