// The game on terminals without colour: blocks and the blinking start line
// show in the terminal's reverse video.
#include <algorithm>

#include "helpers.h"

namespace {

// gtest builds a new fixture object for each test and terminal type, so `t` starts a fresh game
// every time and no test sees another's screen.
class Monochrome : public ::testing::TestWithParam<const char *> {
protected:
    // Static because it runs while `t` is still being initialised: it may read the test parameter
    // but no member of the fixture.
    static PtyOptions on_term()
    {
        PtyOptions o;
        o.term = GetParam();
        return o;
    }
    // A block: a blank in reverse video.
    bool block(int col, int row) const
    {
        Cell c = t.cell(col, row);
        return c.reverse && (c.ch.empty() || c.ch == " ");
    }
    // Adds one for each true block(), over the cells from col to col + width - 1 of a single row.
    int blocks_in(int col, int row, int width) const
    {
        int n = 0;
        for (int c = col; c < col + width; c++)
            n += block(c, row);
        return n;
    }
    PtyTerm t{game(), on_term()};
};

TEST_P(Monochrome, TheStartLineBlinks)
{
    ASSERT_TEXT(t, 30, 14, "Press SPACE to start");
    for (int i = 0; i < 2; i++) { // reverse, plain, reverse, plain
        // Both ends of the line are checked: its 20 characters start at column 30, so the last one
        // stands at 30 + 20 - 1 = 49.
        ASSERT_TRUE(t.wait_for([&] { return t.cell(30, 14).reverse && t.cell(49, 14).reverse; })) << i;
        ASSERT_TRUE(t.wait_for([&] { return !t.cell(30, 14).reverse && !t.cell(49, 14).reverse; })) << i;
    }
    EXPECT_FALSE(t.cell(32, 12).reverse) << "the other menu lines never blink";
}

TEST_P(Monochrome, PiecesAndPreviewsAreReverseBlocks)
{
    ASSERT_TEXT(t, 28, 9, "v" CONIO_VERSION_STRING " (ntsc), 8 players");
    t.send(" ");
    ASSERT_TEXT(t, 70, 24, "next25/25");
    for (int i = 0; i < 8; i++) // a piece of four blocks in two rows of four cells
        ASSERT_TRUE(t.wait_for([&] { return blocks_in(10 * i, 22, 4) + blocks_in(10 * i, 23, 4) == 4; }))
            << "preview of strip " << i << "\n" << t.screen();
    EXPECT_EQ(blocks_in(0, 24, 80) + blocks_in(0, 21, 80), 0) << "labels and frames are plain";
    t.send("l");
    ASSERT_TRUE(t.wait_text(2, 2, "    ")) << t.screen();
    ASSERT_TRUE(press_until(t, " ", [&] { return t.text(4, 22, 5) == "00002"; })) << t.screen();
    // Waited for, since the score and the piece's row may reach the terminal in separate pieces.
    EXPECT_TRUE(t.wait_for([&] { return blocks_in(0, 20, 9) > 0; })) << "the landed piece\n" << t.screen();
}

INSTANTIATE_TEST_SUITE_P(Terminals, Monochrome, ::testing::Values("xterm-mono", "vt220"),
                         [](const auto &info) {
                             // gtest takes only letters, digits and underscores in these names, so
                             // "xterm-mono" becomes "xterm_mono".
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
