// The title screen and the hall of fame on a real terminal, and a whole run
// of the program from the title through a game and back.
#include <cstdlib>
#include <set>

#include "helpers.h"

namespace {

class TitleScreen : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TEXT(t, 28, 9, "v" CONIO_VERSION_STRING " (ntsc), 8 players"); }
    // The leftmost logo column on the row, or -1 while none shows.
    int logo_left(int row) const
    {
        std::string r = t.row_text(row);
        size_t at = r.find('#');
        return at == std::string::npos ? -1 : static_cast<int>(at);
    }
    PtyTerm t{game()};
};

TEST_F(TitleScreen, LayoutAndColours)
{
    const struct {
        int col, row;
        const char *text;
        int fg;
    } items[] = {
        {32, 12, "H show HiScores", WHITE},
        {33, 13, "Q Quit Program", WHITE},
        {30, 14, "Press SPACE to start", YELLOW},
        {2, 22, "plr 1:a s l space", YELLOW},
        {62, 23, "plr 8:v b n m", YELLOW},
    };
    for (const auto &k : items) {
        ASSERT_TEXT(t, k.col, k.row, k.text);
        Cell c = t.cell(k.col, k.row);
        if (k.row == 14 && c.bg == YELLOW) // the blinking line stands reversed just now
            continue;
        EXPECT_TRUE(c.bold) << k.text;
        EXPECT_EQ(c.fg, k.fg) << k.text;
    }
    Cell v = t.cell(28, 9);
    EXPECT_EQ(v.fg, RED);
    EXPECT_TRUE(v.bold);
    EXPECT_EQ(t.row_text(19).find("Eight players"), 17u);
    EXPECT_TRUE(t.cell(17, 19).fg == WHITE && t.cell(17, 19).bold);
    for (int r : {0, 8, 10, 11, 15, 16, 17, 18, 21, 24})
        EXPECT_EQ(t.row_text(r), std::string(80, ' ')) << "row " << r;
    // The logo fills rows 1 to 7, each row in its own colour of the cycle.
    ASSERT_TRUE(t.wait_for([&] { return logo_left(1) >= 0 && logo_left(7) >= 0; }));
}

TEST_F(TitleScreen, TheLogoScrollsRightAndTheColoursCycle)
{
    ASSERT_TRUE(t.wait_for([&] { return logo_left(1) == 0 || logo_left(1) > 0; }));
    int from = logo_left(1);
    ASSERT_TRUE(t.wait_for([&] { int l = logo_left(1); return l > from + 3; })) << t.screen();
    // The colour of a row moves up one row each frame: row 2 now shows what
    // row 1 showed a frame ago, so over a few frames rows take many colours.
    std::set<int> colours;
    ASSERT_TRUE(t.wait_for([&] {
        int c = logo_left(1);
        if (c >= 0)
            colours.insert(t.cell(c, 1).fg * 2 + t.cell(c, 1).bold);
        return colours.size() >= 5;
    })) << colours.size();
}

TEST_F(TitleScreen, TheStartLineBlinksInReverse)
{
    ASSERT_TRUE(t.wait_for([&] { return t.cell(30, 14).bg == YELLOW && t.cell(30, 14).fg == BLACK; }));
    ASSERT_TRUE(t.wait_for([&] { return t.cell(30, 14).fg == YELLOW && t.cell(30, 14).bg != YELLOW; }));
    EXPECT_TRUE(t.cell(30, 14).bold);
}

TEST_F(TitleScreen, OnlyLowerCaseMenuKeysCount)
{
    t.send("HQx\x1b[A");
    // One key a frame: once the logo has moved on, all four were read.
    int from = logo_left(3);
    ASSERT_TRUE(t.wait_for([&] { return logo_left(3) != -1 && std::abs(logo_left(3) - from) > 8; }));
    EXPECT_TEXT(t, 28, 9, "v" CONIO_VERSION_STRING);
    EXPECT_TRUE(t.running());
}

TEST_F(TitleScreen, HShowsTheHallOfFameAndAnyKeyReturns)
{
    t.send("h");
    ASSERT_TEXT(t, 30, 2, "Zelkon Hall of Fame");
    EXPECT_EQ(t.cell(30, 2).fg, YELLOW);
    EXPECT_TEXT(t, 29, 4, "score name stage+lines");
    EXPECT_EQ(t.cell(29, 4).fg, RED);
    // The table may still be on its way: wait for its last row.
    ASSERT_TEXT(t, 29, 15, "    1             1+ 0");
    for (int r = 6; r < 16; r++)
        EXPECT_TEXT(t, 29, r, "    1             1+ 0") << r;
    EXPECT_EQ(t.row_text(24), std::string(80, ' ')) << "nothing left of an earlier screen";
    // Keys typed while the table is being set up are discarded: press until it goes.
    ASSERT_TRUE(press_until(t, "z", [&] { return on_title(t); })) << t.screen();
}

TEST_F(TitleScreen, QEndsTheProgramAndGivesTheTerminalBack)
{
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
    EXPECT_TRUE(same_modes(t.modes(), t.initial_modes()));
}

// From the title: player 1 plays until out, types a name, and it stands in
// the table; any key then goes back to the title.
TEST_F(TitleScreen, AWholeGameEndsInTheHallOfFame)
{
    ASSERT_TRUE(start_game_with_player_1(t)) << t.screen();
    std::string score;
    ASSERT_TRUE(press_until(t, " ", [&] {
        std::string s = t.text(4, 22, 5);
        if (s.find_first_not_of("0123456789") == std::string::npos)
            score = s;
        return t.text(29, 18, 21) == "Player 1 - enter name";
    }, 60)) << t.screen();
    std::string shown = std::to_string(std::stoi(score));
    EXPECT_TEXT(t, 29, 6, std::string(5 - shown.size(), ' ') + shown) << "the final score heads the table";
    // Keys are taken one every 8 frames: type them all at once.
    // A space sent while the prompt came up may have been typed: Delete it.
    const std::string del = "\x1b[3~";
    t.send(del + del + del + "Ann" + del + "o\r");
    ASSERT_TRUE(t.wait_for([&] { return t.text(29, 18, 22) == std::string(22, ' '); }, 20)) << t.screen();
    EXPECT_TEXT(t, 35, 6, "Ano       ");
    EXPECT_TEXT(t, 46, 6, " 1+ 0");
    EXPECT_TEXT(t, 29, 7, "    1             1+ 0");
    ASSERT_TRUE(press_until(t, "x", [&] { return on_title(t); })) << t.screen();
    t.send("h"); // the name stays; the player who typed it adds nothing more
    ASSERT_TEXT(t, 35, 6, "Ano       ");
    EXPECT_TEXT(t, 29, 7, "    1             1+ 0");
}

TEST_F(TitleScreen, NamesShowEveryByteAsOneCell)
{
    ASSERT_TRUE(start_game_with_player_1(t)) << t.screen();
    ASSERT_TRUE(play_until_name_prompt(t)) << t.screen();
    // NUL, tab, a line feed, a high byte, and ESC [ 2 J (which cgetc decodes
    // into ESC, '2', 'J' on the open console): all stay inside their cells.
    const std::string del = "\x1b[3~";
    t.send(del + del + del);
    t.send(std::string("a\0\t\n\xe9", 5));
    t.send("\x1b[2J\r");
    ASSERT_TRUE(t.wait_for([&] { return t.text(29, 18, 22) == std::string(22, ' '); }, 20)) << t.screen();
    std::string row = t.text(29, 6, 22);
    EXPECT_EQ(row.substr(5, 1), " ");
    EXPECT_EQ(row.substr(6, 10).size(), 10u);
    EXPECT_EQ(row.substr(6, 1), "a");
    EXPECT_EQ(row.substr(16), "  1+ 0") << row;
    EXPECT_TEXT(t, 29, 7, "    1             1+ 0") << "the next row is untouched";
    EXPECT_TEXT(t, 30, 2, "Zelkon Hall of Fame") << "the screen was not cleared";
}

} // namespace
