// The console library with the console closed: plain text on standard
// output, fixed positions and sizes, no window touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "conio.h"
#include "conio_private.h"
#include "fixtures.h"

namespace {

// Kept as a one-byte string so that the expected outputs can be joined with +. For crect(0, 0, 4,
// 3) they give the top row, the bottom row, then the sides: 4 - 2 = 2 dashes a row and 3 - 2 = 1
// line of two bars.
const std::string corner(1, static_cast<char>(183));

TEST(ClosedConsole, OutputIsPlainText)
{
    // The flag is shared by the whole process, so a console left open by another test would make
    // the expected texts meaningless: stop here.
    ASSERT_FALSE(conio_initialized);
    const struct {
        const char *what;
        void (*draw)();
        std::string out;
    } cases[] = {
        {"clrscr: an 80 x 50 screen less two cells", [] { clrscr(); }, std::string(3998, ' ')},
        {"cvline", [] { cvline(3); }, "|||"},
        {"cvlinexy", [] { cvlinexy(5, 5, 2); }, "||"},
        {"chline and cclear", [] { chline(2); cclear(3); }, "--   "},
        {"no counts, nothing", [] { chline(0); cclear(-2); cvline(-1); }, ""},
        {"crect", [] { crect(0, 0, 4, 3); }, corner + "--" + corner + corner + "--" + corner + "||"},
        {"crect too small for lines", [] { crect(0, 0, 2, 1); }, corner + corner + corner + corner},
        {"insline", [] { insline(); }, "\r\n"},
        {"the *xy forms do not move", [] { cputsxy(9, 9, "ab"); cputcxy(1, 1, 'c'); cclearxy(3, 3, 1); }, "abc "},
        {"putch and cputs", [] { putch('x'); cputs("yz"); screenPuts("!"); }, "xyz!"},
        {"screenCursorLeft writes a backspace", [] { screenCursorLeft(); }, "\b"},
    };
    for (const auto &k : cases) {
        // A fresh capture for each case keeps one case's text out of the next one's comparison.
        StdoutCapture out;
        k.draw();
        EXPECT_EQ(out.take(), k.out) << k.what;
    }
}

TEST(ClosedConsole, OnlyCprintfFlushes)
{
    StdoutCapture out;
    // The file's size counts only bytes that have left the stdio buffer, which shows a flush
    // without causing one.
    auto on_file = [] {
        struct stat st;
        fstat(STDOUT_FILENO, &st);
        return st.st_size;
    };
    cputs("abc");
    EXPECT_EQ(on_file(), 0);
    cprintf("%d", 42);
    // The flush takes the waiting text along: 3 bytes of "abc" and 2 of "42".
    EXPECT_EQ(on_file(), 5);
    EXPECT_EQ(out.take(), "abc42");
}

TEST(ClosedConsole, PositionsAndSizesAreFixed)
{
    gotoxy(10, 10);
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 1);
    conio_textinfo ti;
    gettextinfo(&ti);
    EXPECT_EQ(ti.right_col, 255);
    EXPECT_EQ(ti.height, 255);
    EXPECT_EQ(ti.width, 255);
    EXPECT_EQ(ti.cursor_col, 1);
    EXPECT_EQ(ti.cursor_row, 1);
    // The size calls must return their fixed values without storing them in these globals.
    int before_cols = _ScreenCols, before_rows = _ScreenRows;
    EXPECT_EQ(ScreenCols(), 80);
    EXPECT_EQ(ScreenRows(), 25);
    EXPECT_EQ(_ScreenCols, before_cols);
    EXPECT_EQ(_ScreenRows, before_rows);
    EXPECT_EQ(screenSetSize(), 1);
    int cols, rows;
    conio_screensize(&cols, &rows);
    EXPECT_EQ(cols, 80);
    EXPECT_EQ(rows, 25);
}

TEST(ClosedConsole, ReturnsAndRecords)
{
    StdoutCapture out;
    const char *s = "s";
    // Both sides are pointers, so this compares addresses: the very string passed in comes back.
    EXPECT_EQ(cputsxy(0, 0, s), s);
    EXPECT_EQ(cputcxy(0, 0, 'c'), 'c');
    EXPECT_EQ(putch('p'), 'p');
    // Each call returns the previous setting, so the order matters: the second sees the 0 set by
    // the first.
    EXPECT_EQ(cursor(0), 1);
    EXPECT_EQ(cursor(1), 0);
    out.take();

    // Four different numbers, so that mixed-up edges would show.
    conio_savedwindow *w = csavewindow(1, 2, 3, 4);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->left, 1);
    EXPECT_EQ(w->bottom, 4);
    crestorewindow(w);

    // Mouse getters with the console closed read nothing and return the state.
    EXPECT_EQ(mouse_getx(), 0);
    EXPECT_EQ(mouse_getl(), 0);
    // And keyboard-only mode is a no-op while the console is open only.
    EXPECT_EQ(kbinitialized, 0);
}

TEST(ClosedConsole, OpenFailsCleanlyOnAnUnknownTerminal)
{
    setenv("TERM", "no-such-terminal-type", 1);
    _conio_open();
    EXPECT_EQ(conio_initialized, 0);
    // A missing TERM is a separate case from an unknown one, and also tries opening again after a
    // failure.
    unsetenv("TERM");
    _conio_open();
    EXPECT_EQ(conio_initialized, 0);
    StdoutCapture out;
    cputs("still plain");
    EXPECT_EQ(out.take(), "still plain");
    // The environment outlives the test, so later ones need a usable terminal type again.
    setenv("TERM", "xterm", 1);
}

} // namespace
