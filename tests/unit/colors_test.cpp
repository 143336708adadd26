// Colour pairs: which pair, bold and reverse each colour state selects, the
// layouts, and the setters' previous values.
#include <gtest/gtest.h>

#include "conio_private.h"
#include "fixtures.h"

namespace {

// The counts sit on both sides of each step: 63 pairs gives no rows, 64 and 255 give 8, 256 and
// 65536 give 16. The width stays 8 even with no rows, so background * width + foreground still
// yields a number on a terminal without pairs.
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

// Each name of conio.h is the number whose curses colour it names: pair
// 0..7's colour for its low three bits, in bold from 8 on.
TEST(Colors, EachNamedColourIsTheColourItNames)
{
    // With eight rows of eight, a bright number has no pair of its own: yellow, 14, must come out
    // as colour 6 plus bold.
    const conio_pairlayout p64{8, 8};
    const struct {
        const char *name;
        int number;
        short curses;
        bool bold;
    } cases[] = {
        {"black", CONIO_BLACK, COLOR_BLACK, false},
        {"blue", CONIO_BLUE, COLOR_BLUE, false},
        {"green", CONIO_GREEN, COLOR_GREEN, false},
        {"cyan", CONIO_CYAN, COLOR_CYAN, false},
        {"red", CONIO_RED, COLOR_RED, false},
        {"magenta", CONIO_MAGENTA, COLOR_MAGENTA, false},
        {"brown", CONIO_BROWN, COLOR_YELLOW, false},
        {"light grey", CONIO_LIGHT_GREY, COLOR_WHITE, false},
        {"dark grey", CONIO_DARK_GREY, COLOR_BLACK, true},
        {"light blue", CONIO_LIGHT_BLUE, COLOR_BLUE, true},
        {"light green", CONIO_LIGHT_GREEN, COLOR_GREEN, true},
        {"light cyan", CONIO_LIGHT_CYAN, COLOR_CYAN, true},
        {"light red", CONIO_LIGHT_RED, COLOR_RED, true},
        {"light magenta", CONIO_LIGHT_MAGENTA, COLOR_MAGENTA, true},
        {"yellow", CONIO_YELLOW, COLOR_YELLOW, true},
        {"white", CONIO_WHITE, COLOR_WHITE, true},
    };
    // One bit per number. Sixteen cases can fill all sixteen bits only if no two names share a
    // number.
    unsigned seen = 0;
    for (const auto &k : cases) {
        // The range is asserted before the shift below, so the bit always lands inside the mask.
        ASSERT_TRUE(k.number >= 0 && k.number <= 15) << k.name;
        seen |= 1u << k.number;
        conio_pairchoice c = conio_choose_pair(k.number, CONIO_BLACK, 0, p64);
        // On a black background the pair number is just the foreground's 0..7, so it can index
        // pair_colors directly.
        EXPECT_EQ(pair_colors[c.pair], k.curses) << k.name;
        EXPECT_EQ(c.bold, k.bold) << k.name;
    }
    EXPECT_EQ(seen, 0xffffu) << "sixteen names, sixteen numbers";
}

// The pair is background * width + foreground, each cut to its low three bits, and bold comes from
// the colour that ends up in front. Reversed green (2) on yellow (14) puts 14 in front: 2 * 8 + 6
// = 22, in bold. Reversed light red on black loses its brightness, as 12 becomes the background: 4
// * 8 = 32, not bold.
TEST(Colors, PairBoldAndReverseOfEachColourState)
{
    const conio_pairlayout none{0, 8}, p64{8, 8}, p256{16, 16};
    const struct {
        const char *what;
        int fg, bg, rev;
        conio_pairlayout layout;
        int pair;
        bool bold, reverse;
    } cases[] = {
        {"white on black", 15, 0, 0, p64, 7, true, false},
        {"grey on black", 7, 0, 0, p64, 7, false, false},
        {"black on black: the default pair", 0, 0, 0, p64, 0, false, false},
        {"dark grey on black", 8, 0, 0, p64, 0, true, false},
        {"background 9 shows as 1, no bold", 7, 9, 0, p64, 15, false, false},
        {"reverse light red on black", 12, 0, 1, p64, 4 * 8, false, false},
        {"reverse green on yellow", 2, 14, 1, p64, 2 * 8 + 6, true, false},
        {"reverse green on yellow, 16 wide", 2, 14, 1, p256, 2 * 16 + 6, true, false},
        {"colour 300 is 12", 300, 0, 0, p64, 4, true, false},
        {"light blue on red, 16 wide", 9, 4, 0, p256, 4 * 16 + 1, true, false},
        // Without pairs a swap shows nothing: reverse video is the terminal's own.
        {"no pairs: reverse light red on black", 12, 0, 1, none, 4 * 8, false, true},
        {"no pairs: reverse green on yellow", 2, 14, 1, none, 2 * 8 + 6, true, true},
        {"no pairs: normal yellow", 14, 0, 0, none, 6, true, false},
    };
    for (const auto &k : cases) {
        conio_pairchoice c = conio_choose_pair(k.fg, k.bg, k.rev, k.layout);
        EXPECT_EQ(c.pair, k.pair) << k.what;
        EXPECT_EQ(c.bold, k.bold) << k.what;
        EXPECT_EQ(c.reverse, k.reverse) << k.what;
    }
}

// The order of calls matters, as each one returns what an earlier one stored. Colours are kept as
// given, so 300 comes back as 300, while revers keeps the low bit alone: 3 is stored as 1 and 2 as
// 0. The first textbackground and revers calls expect 0, so earlier tests must leave both at 0.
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
    // The pair numbers below are worked out for rows of eight; on another width they would mean
    // other colours.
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
    // Only bold goes: the cell keeps pair 9, which highvideo had set.
    lowvideo();
    cputsxy(3, 0, "d");
    EXPECT_EQ(pair_at(3, 0), 9);
    EXPECT_FALSE(bold_at(3, 0));
    textattr(A_UNDERLINE);
    cputsxy(4, 0, "e");
    EXPECT_TRUE(cell(4, 0) & A_UNDERLINE);
}

// A console opened on a colour terminal, closed, then opened on terminals
// without colour: each open sets up its own layout.
TEST(Colors, EachOpenTakesTheLayoutOfItsTerminal)
{
    // The order counts: a colour terminal comes before the two without colour and another after
    // them, so a width or reverse setting kept from the previous open would show.
    const struct {
        const char *term;
        int width;
        bool terminal_reverse;
    } opens[] = {{"xterm-256color", 16, false}, {"xterm-mono", 8, true}, {"vt220", 8, true}, {"xterm", 8, false}};
    for (const auto &k : opens) {
        // The console lives for one pass of the loop, so each terminal is closed before the next
        // one is opened.
        OffscreenConsole console(nullptr, k.term);
        ASSERT_TRUE(conio_initialized) << k.term;
        EXPECT_EQ(conio_pair_width(), k.width) << k.term;
        textbackground(1);
        textcolor(2);
        conio_textinfo ti;
        gettextinfo(&ti);
        // Background 1 and foreground 2 give 18 on the 16-wide layout and 10 on the 8-wide ones.
        EXPECT_EQ(ti.cur_attr, 1 * k.width + 2) << k.term;
        highvideo(); // the stored colours' pair: background row of width W
        EXPECT_EQ(PAIR_NUMBER(getattrs(coniowin)), 1 * k.width + 2) << k.term;
        textbackground(0);
        textcolor(12);
        revers(1);
        cputsxy(0, 0, "r");
        revers(0);
        cputsxy(1, 0, "n");
        // With pairs, reverse is done by swapping the colours in the pair, so the cell must not
        // carry A_REVERSE as well; without pairs the attribute is all that shows it.
        EXPECT_EQ((mvwinch(coniowin, 0, 0) & A_REVERSE) != 0, k.terminal_reverse) << k.term;
        EXPECT_EQ(mvwinch(coniowin, 0, 1) & A_REVERSE, 0u) << k.term;
    }
    textcolor(7);
}

TEST(Colors, ColoursChosenWhileClosedApplyAtTheFirstColourCallAfterOpening)
{
    textcolor(10);
    revers(0);
    setenv("TERM", "xterm", 1);
    // Set up before the open and taken after the close, so that what both write to standard output
    // ends in the capture and not among the test's own output.
    StdoutCapture quiet;
    _conio_open();
    ASSERT_TRUE(conio_initialized);
    EXPECT_EQ(PAIR_NUMBER(getattrs(coniowin)), 0); // the window starts with curses' attribute
    // The background does not change; the call is there because a colour call applies what is
    // stored. Colour 10 is 8 + 2, hence pair 2.
    textbackground(0);
    EXPECT_EQ(PAIR_NUMBER(getattrs(coniowin)), 2);
    _conio_close();
    quiet.take();
    textcolor(7);
}

} // namespace
