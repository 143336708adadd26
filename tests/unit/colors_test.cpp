// Colour pairs: which pair and bold each colour state selects, the layouts,
// and the setters' previous values.
#include <gtest/gtest.h>

#include "conio_private.h"
#include "fixtures.h"

namespace {

TEST(Colors, LayoutFollowsColorPairs)
{
    const struct {
        int pairs, rows, width;
    } cases[] = {{0, 0, 8}, {63, 0, 8}, {64, 8, 8}, {255, 8, 8}, {256, 16, 16}, {65536, 16, 16}};
    for (const auto &k : cases) {
        conio_pairlayout l = conio_layout_for(k.pairs);
        EXPECT_EQ(l.rows, k.rows) << k.pairs;
        EXPECT_EQ(l.width, k.width) << k.pairs;
    }
}

TEST(Colors, PairAndBoldOfEachColourState)
{
    const struct {
        const char *what;
        int fg, bg, rev, width;
        int pair;
        bool bold;
    } cases[] = {
        {"white on black", 15, 0, 0, 8, 7, true},
        {"grey on black", 7, 0, 0, 8, 7, false},
        {"black on black: the default pair", 0, 0, 0, 8, 0, false},
        {"dark grey on black", 8, 0, 0, 8, 0, true},
        {"background 9 shows as 1, no bold", 7, 9, 0, 8, 15, false},
        {"reverse light red on black", 12, 0, 1, 8, 4 * 8, false},
        {"reverse green on yellow", 2, 14, 1, 8, 2 * 8 + 6, true},
        {"reverse green on yellow, 16 wide", 2, 14, 1, 16, 2 * 16 + 6, true},
        {"colour 300 is 12", 300, 0, 0, 8, 4, true},
        {"light blue on red, 16 wide", 9, 4, 0, 16, 4 * 16 + 1, true},
    };
    for (const auto &k : cases) {
        conio_pairchoice c = conio_choose_pair(k.fg, k.bg, k.rev, k.width);
        EXPECT_EQ(c.pair, k.pair) << k.what;
        EXPECT_EQ(c.bold, k.bold) << k.what;
    }
}

TEST(Colors, SettersReturnThePreviousValueWhetherOpenOrNot)
{
    textcolor(7);
    EXPECT_EQ(textcolor(300), 7);
    EXPECT_EQ(textcolor(1), 300);
    EXPECT_EQ(__FOREGROUND, 1);
    EXPECT_EQ(textbackground(3), 0);
    EXPECT_EQ(textbackground(0), 3);
    EXPECT_EQ(revers(3), 0);
    EXPECT_EQ(__REVERS, 1);
    EXPECT_EQ(revers(2), 1);
    EXPECT_EQ(__REVERS, 0);
    textcolor(7);
}

using OpenColors = OpenConsole;

TEST_F(OpenColors, TheWindowAttributeCarriesThePairAndBold)
{
    ASSERT_EQ(conio_pair_width(), 8); // xterm: 64 pairs
    textcolor(15);
    cputsxy(0, 0, "a");
    EXPECT_EQ(pair_at(0, 0), 7);
    EXPECT_TRUE(bold_at(0, 0));
    textcolor(12);
    revers(1);
    cputsxy(1, 0, "b");
    EXPECT_EQ(pair_at(1, 0), 32);
    EXPECT_FALSE(bold_at(1, 0));
    revers(0);
    textcolor(9);
    highvideo(); // the stored colours as they stand: pair 9, the next row's
    cputsxy(2, 0, "c");
    EXPECT_EQ(pair_at(2, 0), 9);
    EXPECT_TRUE(bold_at(2, 0));
    lowvideo();
    cputsxy(3, 0, "d");
    EXPECT_EQ(pair_at(3, 0), 9);
    EXPECT_FALSE(bold_at(3, 0));
    textattr(A_UNDERLINE);
    cputsxy(4, 0, "e");
    EXPECT_TRUE(cell(4, 0) & A_UNDERLINE);
}

TEST(Colors, ColoursChosenWhileClosedApplyAtTheFirstColourCallAfterOpening)
{
    textcolor(10);
    revers(0);
    setenv("TERM", "xterm", 1);
    StdoutCapture quiet;
    _conio_open();
    ASSERT_TRUE(conio_initialized);
    EXPECT_EQ(PAIR_NUMBER(getattrs(coniowin)), 0); // the window starts with curses' attribute
    textbackground(0);
    EXPECT_EQ(PAIR_NUMBER(getattrs(coniowin)), 2);
    _conio_close();
    quiet.take();
    textcolor(7);
}

} // namespace
