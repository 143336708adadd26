// Text beyond ASCII on the console: UTF-8 from a program that set its
// locale, and the bytes 128 to 255 from one that did not.
#include "helpers.h"

namespace {

bool row_starts(const PtyTerm &t, int row, const std::string &text)
{
    return t.row_text(row).starts_with(text);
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
    EXPECT_TEXT(t, 0, 7, "M-7-M-7"); // crect's corners, byte 183
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

} // namespace
