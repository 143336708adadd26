// The game on a real terminal: the eight strips, joining, moving and
// dropping pieces, the end of a play, and the checks made before start,
// which leave the terminal untouched.
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "helpers.h"

namespace {

// A game on screen: the title passed with space, every strip set up.
class GameScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TEXT(t, 28, 9, "v" CONIO_VERSION_STRING " (ntsc), 8 players");
        t.send(" ");
        ASSERT_TEXT(t, 70, 24, "next25/25"); // the last cell of the set-up to reach the terminal
    }
    // True while the strip's cell shows a block: a blank on a coloured background.
    bool block(int col, int row) const
    {
        Cell c = t.cell(col, row);
        return c.bg > 0 && (c.ch.empty() || c.ch == " ");
    }
    bool any_block(int scrx, int row) const
    {
        for (int c = scrx; c < scrx + 9; c++)
            if (block(c, row))
                return true;
        return false;
    }
    PtyTerm t{game()};
};

TEST_F(GameScreen, EightStripsWithFramesLabelsAndNotices)
{
    for (int i = 0; i < 8; i++) {
        int x = 10 * i;
        EXPECT_TEXT(t, x, 21, "---------+") << i;
        EXPECT_TEXT(t, x, 22, "    00001") << i;
        EXPECT_TEXT(t, x + 4, 23, "lvl 1") << i;
        EXPECT_TEXT(t, x, 24, "next25/25") << i;
        EXPECT_TEXT(t, x + 2, 2, "game");
        EXPECT_TEXT(t, x + 2, 4, "over");
        EXPECT_TEXT(t, x + 2, 7, "press");
        EXPECT_TEXT(t, x + 2, 9, "button");
        for (int r = 0; r < 21; r++)
            EXPECT_TEXT(t, x + 9, r, "|") << i << "," << r;
        Cell label = t.cell(x, 24), number = t.cell(x + 4, 22), notice = t.cell(x + 2, 2), line = t.cell(x, 21);
        EXPECT_TRUE(label.fg == WHITE && label.bold);
        EXPECT_TRUE(line.fg == WHITE && line.bold);
        EXPECT_TRUE(notice.fg == WHITE && notice.bold);
        EXPECT_TRUE(number.fg == YELLOW && number.bold);
        // The preview: a piece of four blocks in two rows of four cells.
        int blocks = 0;
        for (int r = 22; r <= 23; r++)
            for (int c = x; c < x + 4; c++)
                blocks += block(c, r);
        EXPECT_EQ(blocks, 4) << "preview of strip " << i;
    }
    // The last strip's border stops above the bottom-right cell.
    EXPECT_TEXT(t, 79, 23, "|");
    EXPECT_TEXT(t, 79, 24, " ");
    int col, row;
    t.cursor(&col, &row);
    EXPECT_FALSE(col == 0 && row == 0 && t.text(0, 0, 1) != " ") << "nothing scrolled";
}

TEST_F(GameScreen, AJoinedPlayerDropsAPieceOntoTheFloor)
{
    t.send("l");
    ASSERT_TRUE(t.wait_text(2, 2, "    ")) << "the notice gives way to the empty grid\n" << t.screen();
    EXPECT_TEXT(t, 12, 2, "game"); // everybody else is still out
    // Drop the first piece: the down key, once a frame, until it lands.
    ASSERT_TRUE(press_until(t, " ", [&] { return t.text(4, 22, 5) == "00002"; })) << t.screen();
    EXPECT_TRUE(any_block(0, 20)) << "the piece lies on the floor\n" << t.screen();
    int colour = -1;
    for (int c = 0; c < 9; c++)
        if (block(c, 20))
            colour = t.cell(c, 20).bg;
    EXPECT_GT(colour, 0);
    for (int c = 0; c < 9; c++) { // one piece, one colour
        if (block(c, 20)) {
            EXPECT_EQ(t.cell(c, 20).bg, colour);
        }
    }
}

TEST_F(GameScreen, EachPlayerMovesOnlyTheirOwnPiece)
{
    t.send("le"); // players 1 and 3 join
    ASSERT_TRUE(t.wait_text(22, 2, "    ")) << t.screen();
    ASSERT_TRUE(t.wait_text(2, 2, "    ")) << t.screen();
    for (int i = 0; i < 5; i++)
        t.send("aw"); // player 1 left, player 3 right
    ASSERT_TRUE(press_until(t, " r", [&] { return t.text(4, 22, 5) != "00001" && t.text(24, 22, 5) != "00001"; }))
        << t.screen();
    // Player 1's piece lies at the left wall, player 3's at the right one.
    bool left_wall = false, right_wall = false;
    for (int r = 17; r <= 20; r++) {
        left_wall = left_wall || block(0, r);
        right_wall = right_wall || block(28, r);
        EXPECT_FALSE(block(8, r)) << "row " << r << "\n" << t.screen();
        EXPECT_FALSE(block(20, r)) << "row " << r << "\n" << t.screen();
    }
    EXPECT_TRUE(left_wall) << t.screen();
    EXPECT_TRUE(right_wall) << t.screen();
    EXPECT_TEXT(t, 12, 2, "game"); // player 2 never joined
}

TEST_F(GameScreen, APlayEndsWithTheNoticeOverTheGrid)
{
    t.send("l9"); // players 1 and 2: the game goes on while one of them plays
    ASSERT_TRUE(t.wait_text(12, 2, "    ")) << t.screen();
    ASSERT_TRUE(press_until(t, "0", [&] { return t.text(12, 2, 4) == "game"; }, 60)) << t.screen();
    ASSERT_TEXT(t, 12, 9, "button");
    EXPECT_TRUE(any_block(10, 20)) << "the pieces stay on screen under the notice";
}

// The game's processor clock, held from outside through the preloaded clock:
// each reading is the number in a file, replaced whole so that the game
// never reads a half-written one.
class HeldClock {
public:
    HeldClock() : path_(::testing::TempDir() + "vorkanz-clock-" + std::to_string(getpid())) { set(0); }
    ~HeldClock()
    {
        std::remove(path_.c_str());
    }
    void set(unsigned long long value)
    {
        std::string next = path_ + ".new";
        std::ofstream(next) << value << "\n";
        std::rename(next.c_str(), path_.c_str());
    }
    PtyOptions options() const
    {
        return held_clock(path_);
    }

private:
    std::string path_;
};

// More than 2^31 units of processor time pass before a game's first clock
// step (half an hour and more of busy waiting on the title): from there on
// the game clock runs forwards and the piece falls by itself.
TEST(GameClock, PiecesFallByThemselvesAfterALongWait)
{
    HeldClock clock;
    PtyTerm t(game(), clock.options());
    ASSERT_TRUE(start_game_with_player_1(t)) << t.screen(); // the clock reads 0 all the while
    unsigned long long now = 0x80000000ull + 1000;
    bool landed = t.wait_for([&] {
        clock.set(now);
        now += 200000; // about ten frames' worth
        t.pump(25);
        return t.text(4, 22, 5) == "00002"; // no key pressed: the piece came down alone
    }, 20);
    EXPECT_TRUE(landed) << t.screen();
}

TEST(GameStart, NeedsATerminalItCanDrive)
{
    const struct {
        const char *what;
        PtyOptions opts;
        const char *message;
    } cases[] = {
        {"unknown TERM", with([](PtyOptions &o) { o.term = "no-such-terminal"; }), "unknown terminal type"},
        {"dumb", with([](PtyOptions &o) { o.term = "dumb"; }), "\"dumb\" cannot place the cursor"},
        {"TERM unset", with([](PtyOptions &o) { o.term = nullptr; }), "TERM is not set"},
        {"stdout not a terminal", with([](PtyOptions &o) { o.stdout_pipe = true; }), "must be a terminal"},
        {"stdin not a terminal", with([](PtyOptions &o) { o.stdin_null = true; }), "must be a terminal"},
        {"80x24", with([](PtyOptions &o) { o.rows = 24; }), "at least 80x25, this one is 80x24"},
        {"79x25", with([](PtyOptions &o) { o.cols = 79; }), "at least 80x25, this one is 79x25"},
    };
    for (const auto &k : cases) {
        PtyTerm t(game(), k.opts);
        int status = 0;
        ASSERT_TRUE(t.wait_exit(&status, 10)) << k.what;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << k.what;
        std::string err = t.stderr_text();
        EXPECT_NE(err.find(k.message), std::string::npos) << k.what << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << k.what << ": one line";
        EXPECT_TRUE(same_modes(t.modes(), t.initial_modes())) << k.what;
        EXPECT_EQ(t.bytes(), 0u) << k.what << ": nothing written to the terminal";
        EXPECT_EQ(t.stdout_text(), "") << k.what;
    }
}

TEST(GameRejoin, APlayerWhoIsOutRejoinsWhileAnotherPlaysAndTheGameGoesOn)
{
    PtyTerm t(game(), held_clock());
    ASSERT_TRUE(t.wait_text(28, 9, "v" CONIO_VERSION_STRING)) << t.stderr_text();
    // Each wait also ends once the game's screen is gone (a game that ended
    // too early), so that such a fault fails at once.
    auto or_gone = [&](const std::function<bool()> &done) {
        return [&t, done] { return done() || t.text(0, 21, 10) != "---------+"; };
    };
    ASSERT_TEXT(t, 28, 9, "v" CONIO_VERSION_STRING " (ntsc), 8 players");
    t.send(" ");
    ASSERT_TEXT(t, 70, 24, "next25/25");
    t.send("l9"); // players 1 and 2 join
    ASSERT_TEXT(t, 2, 2, "    ");
    ASSERT_TEXT(t, 12, 2, "    ");
    // Player 2 drops pieces until out; player 1's piece waits at the top.
    ASSERT_TRUE(press_until(t, "0", or_gone([&] { return t.text(12, 2, 4) == "game"; }), 60)) << t.screen();
    ASSERT_TEXT(t, 12, 2, "game");
    ASSERT_TEXT(t, 12, 9, "button");
    const std::string score_when_out = t.text(14, 22, 5);
    EXPECT_TEXT(t, 2, 2, "    ") << "player 1 still plays";
    // The rotate key brings player 2 back into the same game: a fresh play.
    ASSERT_TRUE(press_until(t, "9", or_gone([&] { return t.text(12, 2, 4) == "    "; }))) << t.screen();
    ASSERT_TEXT(t, 12, 2, "    ");
    EXPECT_TEXT(t, 14, 22, "00001");
    EXPECT_TEXT(t, 17, 23, " 1");
    EXPECT_TEXT(t, 14, 24, "25/25");
    EXPECT_NE(score_when_out, "00001");
    // And plays on: a piece dropped to the floor scores.
    ASSERT_TRUE(press_until(t, "0", or_gone([&] { return t.text(14, 22, 5) == "00002"; }))) << t.screen();
    EXPECT_TEXT(t, 0, 21, "---------+") << "still the game's screen";
    EXPECT_TEXT(t, 14, 22, "00002");
    EXPECT_TEXT(t, 2, 2, "    ");
    EXPECT_TRUE(t.running());
}

} // namespace
