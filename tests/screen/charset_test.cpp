// Text beyond ASCII on the console: UTF-8 from a program that set its
// locale, the bytes 128 to 255 from one that did not, and crect's corners.
#include "helpers.h"

namespace {

bool row_starts(const PtyTerm &t, int row, const std::string &text)
{
    return t.row_text(row).starts_with(text);
}

// The row, from col on, shows the text: a character of several bytes is one cell.
bool shows(PtyTerm &t, int col, int row, const std::string &text)
{
    return t.wait_for([&] { return t.text(col, row, 80 - col).starts_with(text); });
}

TEST(Charset, Utf8FromAProgramThatSetsItsLocale)
{
    PtyOptions opts;
    opts.utf8 = true;
    opts.env = {"LC_ALL=C.UTF-8"};
    PtyTerm t(probe("utf8"), opts);
    // One cell a character: the text after each stands where it should.
    ASSERT_TRUE(t.wait_for([&] { return row_starts(t, 0, "Grüße "); })) << t.screen();
    EXPECT_TRUE(t.wait_for([&] { return row_starts(t, 1, "┌─┐ "); })) << t.screen();
    EXPECT_TRUE(t.wait_for([&] { return row_starts(t, 2, "été 42 "); })) << t.screen();
    // A byte that is no UTF-8 shows in the M- form, through cputs and cprintf
    // alike; putch writes one byte, never a character of several.
    EXPECT_TRUE(t.wait_for([&] { return row_starts(t, 3, "M-| M-i M-7 M-^?| "); })) << t.screen();
    EXPECT_TRUE(t.wait_for([&] { return row_starts(t, 4, "M-| M-i M-7 M-^?| "); })) << t.screen();
    EXPECT_TRUE(t.wait_for([&] { return row_starts(t, 5, "M-iM-CM-<| "); })) << t.screen();
    // A C1 control is no text either: CSI shows as ~[, and starts no sequence.
    EXPECT_TRUE(t.wait_for([&] { return row_starts(t, 6, "a~[2Jb| "); })) << t.screen();
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

// In the C locale: 128..159 as ~@..~_, 160..255 as M- and the low seven bits,
// through cputs, putch and cprintf alike; nothing is dropped.
TEST(Charset, HighBytesWithoutALocale)
{
    PtyOptions opts;
    opts.env = {"LC_ALL=C"};
    PtyTerm t(probe("highbytes"), opts);
    const std::string shown[] = {"~@", "~_", "M- ", "M-7", "M-i", "M-^?"};
    for (int r = 0; r < 6; r++) {
        EXPECT_TEXT(t, 0, r, shown[r] + "|");
        EXPECT_TEXT(t, 20, r, shown[r]);
        EXPECT_TEXT(t, 40, r, shown[r] + "|");
    }
    EXPECT_TRUE(shows(t, 0, 7, "·-· ")) << t.screen(); // crect's corners: one cell each
    // A cprintf of 600 characters shows the bytes as a short one does.
    EXPECT_TEXT(t, 0, 11, "cafM-i|~@|M-^?|...");
    EXPECT_TEXT(t, 0, 20, "cafM-i|~@|M-^?| ");
    EXPECT_TEXT(t, 0, 18, std::string(46, '.') + " "); // and nothing more: 606 cells from row 11
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

// crect draws a closed box, each corner one cell (the terminal's own bullet
// from its line-drawing set, or the middle dot of a UTF-8 locale), on every
// terminal type the game accepts.
struct RectCase {
    const char *term;
    bool utf8;
};

std::ostream &operator<<(std::ostream &os, const RectCase &c) { return os << c.term << (c.utf8 ? " utf8" : ""); }

class CrectCorners : public ::testing::TestWithParam<RectCase> {};

TEST_P(CrectCorners, EachCornerIsOneCellAndTheBoxIsClosed)
{
    PtyOptions o;
    o.term = GetParam().term;
    o.utf8 = GetParam().utf8;
    o.env = {o.utf8 ? "LC_ALL=C.UTF-8" : "LC_ALL=C"};
    PtyTerm t(probe("rect"), o);
    ASSERT_TEXT(t, 0, 6, "done");
    // crect(2, 1, 5, 3) and crect(10, 1, 2, 2), which is corners alone.
    EXPECT_TRUE(shows(t, 2, 1, "·---·  ")) << t.screen();
    EXPECT_TRUE(shows(t, 2, 2, "|   |  ")) << t.screen();
    EXPECT_TRUE(shows(t, 2, 3, "·---·  ")) << t.screen();
    EXPECT_TRUE(shows(t, 10, 1, "·· ")) << t.screen();
    EXPECT_TRUE(shows(t, 10, 2, "·· ")) << t.screen();
    // crect(75, 22, 5, 3): closed in the screen's corner, nothing scrolled.
    EXPECT_TRUE(shows(t, 74, 22, " ·---·")) << t.screen();
    EXPECT_TRUE(shows(t, 74, 23, " |   |")) << t.screen();
    EXPECT_TRUE(shows(t, 74, 24, " ·---·")) << t.screen();
    EXPECT_TEXT(t, 0, 6, "done");
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

std::vector<RectCase> rect_cases()
{
    std::vector<RectCase> cases;
    for (const char *term : {"xterm", "xterm-256color", "vt100", "vt220", "xterm-mono", "linux", "screen", "tmux-256color"})
        for (bool utf8 : {false, true})
            cases.push_back({term, utf8});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Terminals, CrectCorners, ::testing::ValuesIn(rect_cases()), [](const auto &info) {
    std::string name = std::string(info.param.term) + (info.param.utf8 ? "_utf8" : "");
    for (char &c : name)
        if (c == '-')
            c = '_';
    return name;
});

} // namespace
