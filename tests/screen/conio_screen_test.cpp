// The console library on a real terminal: what its output, colours and key
// reading look like from the other side of a pseudo-terminal.
#include <signal.h>

#include "helpers.h"

namespace {

struct KeyStep {
    std::string bytes; // typed at once
    std::string codes; // what the program then shows after the codes before
};

bool echoing(const struct termios &m) { return (m.c_lflag & ECHO) && (m.c_lflag & ICANON); }

// Types each step and waits for its codes to join the row. With the console
// closed the terminal echoes between two calls, so each step waits until the
// program sits in its next call (single-key mode) before typing.
void type_steps(PtyTerm &t, int row, std::string shown, std::initializer_list<KeyStep> steps, bool closed = false)
{
    for (const auto &s : steps) {
        if (closed) {
            ASSERT_TRUE(t.wait_for([&] { return !echoing(t.modes()); })) << "no call waits for a key";
        }
        t.send(s.bytes);
        shown += s.codes;
        ASSERT_TRUE(t.wait_text(0, row, shown)) << t.screen();
    }
}

TEST(ConioScreen, OutputPositionsWrapAndScroll)
{
    PtyTerm t(probe("draw"));
    // The last write passed the bottom-right cell: everything moved up a row.
    ASSERT_TEXT(t, 78, 23, "ab");
    EXPECT_TEXT(t, 0, 22, "will scroll");
    EXPECT_EQ(t.row_text(24), std::string(80, ' '));
    EXPECT_TEXT(t, 0, 0, "ed"); // "wrapped" written from column 75 wrapped
    EXPECT_TEXT(t, 5, 2, "x=5 y=3");
    EXPECT_TEXT(t, 9, 3, " --- ");
    for (int r = 4; r <= 6; r++)
        EXPECT_TEXT(t, 20, r, "|") << r;
    EXPECT_TEXT(t, 21, 6, "after"); // cvline ends just right of its last bar
    EXPECT_TEXT(t, 0, 9, "pos 0 10");
    EXPECT_TEXT(t, 0, 10, "ti 0 0 80 25 25 80 7 9");
    EXPECT_TEXT(t, 0, 11, "size 80x25 screen 80x25");
    EXPECT_TEXT(t, 0, 12, "p ret p c 1");
    EXPECT_TEXT(t, 40, 12, "c");
    EXPECT_TEXT(t, 50, 12, "s");
    EXPECT_TEXT(t, 0, 14, "after insline");
    // crect's outline: its lines between the corners.
    EXPECT_TEXT(t, 20, 4, "|");
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

// After a first refresh, a write that goes back on its row (a carriage
// return, backspaces) shows every cell it wrote, left and right of where it
// ended.
TEST(ConioScreen, AWriteThatGoesBackShowsWhole)
{
    PtyTerm t(probe("backwards"));
    ASSERT_TEXT(t, 0, 11, "done");
    EXPECT_TEXT(t, 0, 5, "Xbcdef ");
    EXPECT_TEXT(t, 10, 7, "abcd ");
    EXPECT_TEXT(t, 18, 9, "ab12345 ");
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

TEST(ConioScreen, ClrscrClearsEveryCellWithoutScrollingAndRefreshes)
{
    PtyTerm t(probe("clrscr"));
    ASSERT_TEXT(t, 70, 24, "YYYYYYYYY ");
    EXPECT_TEXT(t, 0, 0, "AAA");
    t.send(" ");
    // Every cell blank in the current background: a scroll would have brought
    // in a row of the default background instead.
    auto cleared = [&] {
        for (int r = 0; r < 25; r++)
            for (int c = 0; c < 80; c++) {
                Cell cell = t.cell(c, r);
                if (!(cell.ch.empty() || cell.ch == " ") || cell.bg != RED)
                    return false;
            }
        return true;
    };
    ASSERT_TRUE(t.wait_for(cleared)) << t.screen();
    int col, row;
    t.cursor(&col, &row);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
}

struct ColourCase {
    const char *term;
    int e_bg; // highvideo on text colour 9: the layouts part here
};

std::ostream &operator<<(std::ostream &os, const ColourCase &c) { return os << c.term; }

class ConioColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ConioColours, SixteenColoursBoldAndReverse)
{
    PtyOptions o;
    o.term = GetParam().term;
    PtyTerm t(probe("colours"), o);
    ASSERT_TEXT(t, 0, 4, "ready");
    constexpr int curses_of[8] = {BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, YELLOW, WHITE};
    for (int f = 0; f < 16; f++) {
        Cell c = t.cell(2 * f, 0);
        EXPECT_EQ(c.ch, std::string(1, static_cast<char>('a' + f)));
        EXPECT_EQ(c.bold, f >= 8) << f;
        if (f % 8 == 0) { // black on black is pair 0: curses' own white on black
            EXPECT_TRUE(c.fg == -1 || c.fg == WHITE) << f;
            EXPECT_TRUE(c.bg == -1 || c.bg == BLACK) << f;
        } else {
            EXPECT_EQ(c.fg, curses_of[f % 8]) << f;
            EXPECT_EQ(c.bg, BLACK) << f;
        }
        Cell r = t.cell(2 * f, 1);
        EXPECT_FALSE(r.reverse) << "reverse video is a swapped pair, not the attribute";
        EXPECT_FALSE(r.bold) << f;
        if (f % 8 != 0) {
            EXPECT_EQ(r.fg, BLACK) << f;
            EXPECT_EQ(r.bg, curses_of[f % 8]) << f;
        }
    }
    Cell b = t.cell(0, 2);
    EXPECT_EQ(b.bg, BLUE);
    EXPECT_FALSE(b.bold);
    Cell c = t.cell(2, 2);
    EXPECT_EQ(c.fg, YELLOW);
    EXPECT_EQ(c.bg, GREEN);
    EXPECT_TRUE(c.bold);
    Cell d = t.cell(4, 2);
    EXPECT_EQ(d.fg, RED);
    EXPECT_TRUE(d.bold);
    Cell e = t.cell(6, 2);
    EXPECT_EQ(e.fg, BLUE);
    EXPECT_EQ(e.bg, GetParam().e_bg);
    EXPECT_TRUE(e.bold);
    Cell f = t.cell(8, 2);
    EXPECT_EQ(f.fg, BLUE);
    EXPECT_FALSE(f.bold);
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ConioColours,
                         ::testing::Values(ColourCase{"xterm", BLUE}, ColourCase{"xterm-256color", BLACK}),
                         [](const auto &info) { return std::string(info.param.e_bg == BLUE ? "pairs8x8" : "pairs16x16"); });

TEST(ConioScreen, OpenKeysThroughKbhitAndCgetc)
{
    PtyTerm t(probe("keys"));
    ASSERT_TEXT(t, 0, 0, "keys:");
    type_steps(t, 0, "keys:", {
        {"a", "97,"},
        {"\xff" "b", "98,"},      // 255 never reaches the program
        {"\r", "13,"},            // Enter
        {"\x1bOF", "347,"},       // End, as curses knows it, becomes KEY_LL
        {"\x1b[H", "262,"},       // sequences curses leaves to cgetc
        {"\x1b[F", "347,"},
        {"\x1b[X", "27,88,"},     // the [ is dropped
        {"\x1bOP", "265,"},       // F1
        {"\x1b", "27,"},          // a lone Escape
        {"\x1c", "28,"},          // Ctrl-\: a key, no quit signal
    });
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

TEST(ConioScreen, CgetcWaitsAndDropsByte255)
{
    PtyTerm t(probe("getc"));
    ASSERT_TEXT(t, 0, 0, "keys:");
    t.send("x");
    ASSERT_TEXT(t, 0, 0, "keys:120,");
    t.send("\xff");
    t.send("y");
    ASSERT_TEXT(t, 0, 0, "keys:120,121,");
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

TEST(ConioScreen, ALoneEscapeDoesNotStallTheFrames)
{
    PtyTerm t(probe("frames"));
    ASSERT_TEXT(t, 0, 0, "frame 1");
    t.send("\x1b");
    // curses would wait a whole second for the rest of a sequence by default
    ASSERT_TRUE(t.wait_text(0, 1, "key 27", 0.6)) << t.screen();
    auto frame_now = [&] { return std::stoul(t.text(6, 0, 8)); };
    unsigned long start = frame_now();
    t.send("\x1b");
    EXPECT_TRUE(t.wait_for([&] { return frame_now() >= start + 20; }, 1.5)) << t.screen();
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

TEST(ConioScreen, ClosedConsoleDecodesEscapeSequences)
{
    PtyTerm t(probe("closedkeys"));
    ASSERT_TEXT(t, 0, 0, "keys:");
    type_steps(t, 0, "keys:", {
        {"\x1b[15~", "269,"}, {"\x1b[16~", "0,"}, {"\x1b[A", "259,"}, {"\x7f", "263,"},
        {"\x08", "263,"},     {"\r", "13,"},      {"\x1bx", "120,"},  {"\xff", "255,"},
    }, true);
}

TEST(ConioScreen, ClosedConsoleSwitchesModesOnlyWhileACallRuns)
{
    PtyTerm t(probe("closedmode"));
    ASSERT_TRUE(echoing(t.initial_modes()));
    ASSERT_TEXT(t, 0, 0, "waiting");
    ASSERT_TRUE(t.wait_for([&] { return !echoing(t.modes()); })) << "single-key mode while cgetc waits";
    struct termios during = t.modes();
    EXPECT_EQ(during.c_cc[VMIN], 1);
    EXPECT_EQ(during.c_cc[VTIME], 0);
    t.send("k");
    ASSERT_TEXT(t, 0, 1, "got 107");
    EXPECT_TRUE(same_modes(t.modes(), t.initial_modes()));
}

TEST(ConioScreen, ClosedKbhitCountsOnlyWhatTheTerminalHolds)
{
    PtyTerm t(probe("closedburst"));
    ASSERT_TEXT(t, 0, 0, "ready");
    t.send("abc"); // the terminal may echo them, depending on when they arrive
    ASSERT_TRUE(t.wait_for([&] { return t.row_text(1).find("first 97 hit 0 second 98") != std::string::npos; }))
        << t.screen();
}

TEST(ConioScreen, KeyboardOnlyMode)
{
    PtyTerm t(probe("kbonly"));
    ASSERT_TEXT(t, 0, 0, "on");
    struct termios on = t.modes();
    EXPECT_FALSE(on.c_lflag & ECHO);
    EXPECT_FALSE(on.c_lflag & ICANON);
    EXPECT_EQ(on.c_cc[VMIN], 1);
    t.send("x"); // one at a time: kbhit sees only what the terminal still holds
    ASSERT_TEXT(t, 0, 1, "120,");
    t.send("y");
    ASSERT_TEXT(t, 0, 1, "120,121,");
    t.send("q");
    ASSERT_TEXT(t, 0, 2, "off");
    EXPECT_TRUE(same_modes(t.modes(), t.initial_modes()));
}

TEST(ConioScreen, CloseGivesTheTerminalBack)
{
    PtyTerm t(probe("close"));
    ASSERT_TEXT(t, 0, 0, "opened");
    EXPECT_FALSE(echoing(t.modes()));
    t.send("q");
    ASSERT_TRUE(t.wait_for([&] { return t.screen().find("closed") != std::string::npos; })) << t.screen();
    EXPECT_TEXT(t, 0, 0, "before"); // back on the normal screen
    EXPECT_TRUE(same_modes(t.modes(), t.initial_modes()));
}

// Each way the program can end leaves the terminal as it was before.
struct Ending {
    const char *name;
    std::function<void(PtyTerm &)> end;
    bool by_signal;
};

std::ostream &operator<<(std::ostream &os, const Ending &c) { return os << c.name; }

class ConioEndings : public ::testing::TestWithParam<Ending> {};

TEST_P(ConioEndings, TerminalModesAndScreenComeBack)
{
    PtyTerm t(probe("exithook"));
    ASSERT_TEXT(t, 0, 0, "opened");
    GetParam().end(t);
    int status = 0;
    ASSERT_TRUE(t.wait_exit(&status)) << t.screen();
    EXPECT_EQ(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0), GetParam().by_signal);
    EXPECT_TRUE(same_modes(t.modes(), t.initial_modes()));
    EXPECT_TEXT(t, 0, 0, "before") << t.screen();
}

INSTANTIATE_TEST_SUITE_P(ConioScreen, ConioEndings,
                         ::testing::Values(Ending{"quit", [](PtyTerm &t) { t.send("q"); }, false},
                                           Ending{"ctrl_c", [](PtyTerm &t) { t.send("\x03"); }, true},
                                           Ending{"sigterm", [](PtyTerm &t) { t.signal(SIGTERM); }, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ConioScreen, CtrlZSuspendsCleanlyAndResumes)
{
    PtyTerm t(probe("exithook"));
    ASSERT_TEXT(t, 0, 0, "opened");
    // ncurses ignores SIGTSTP while it writes to the terminal, so a Ctrl-Z
    // that lands in a refresh is dropped: press it again, as a user would.
    bool stopped = false;
    for (int tries = 0; tries < 20 && !stopped; tries++) {
        t.send("\x1a");
        stopped = t.wait_stopped(0.5);
    }
    ASSERT_TRUE(stopped) << t.screen();
    t.pump(50);
    EXPECT_TRUE(same_modes(t.modes(), t.initial_modes()));
    EXPECT_TEXT(t, 0, 0, "before");
    t.signal(SIGCONT);
    ASSERT_TEXT(t, 0, 0, "opened");
    ASSERT_TRUE(t.wait_for([&] { return !echoing(t.modes()); }));
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
    EXPECT_TRUE(same_modes(t.modes(), t.initial_modes()));
}

TEST(ConioScreen, MouseClicksFromTheTerminal)
{
    PtyTerm t(probe("mouse"));
    ASSERT_TEXT(t, 0, 1, "at 0 0 l 0 r 0");
    // xterm's SGR reports: ESC [ < button ; column ; row, M pressed, m released.
    auto sgr = [](int button, int col, int row, char kind) {
        return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col + 1) + ";" + std::to_string(row + 1) + kind;
    };
    // Each report, then the state the getters show: the position of the last
    // event, each button held from its press to its own release.
    const struct {
        std::string report;
        const char *shown;
    } steps[] = {
        {sgr(0, 10, 5, 'M'), "at 10 5 l 1 r 0"},  // left pressed
        {sgr(0, 12, 6, 'm'), "at 12 6 l 0 r 0"},  // left released
        {sgr(2, 3, 4, 'M'), "at 3 4 l 0 r 1"},    // right pressed
        {sgr(1, 7, 8, 'M'), "at 7 8 l 0 r 1"},    // middle: position only
        {sgr(0, 20, 9, 'M'), "at 20 9 l 1 r 1"},  // left pressed, right still held
        {sgr(2, 21, 10, 'm'), "at 21 10 l 1 r 0"}, // right released, left still held
        {sgr(0, 22, 11, 'm'), "at 22 11 l 0 r 0"}, // left released
        {sgr(2, 78, 23, 'M'), "at 78 23 l 0 r 1"}, // right pressed again, far corner
        {sgr(2, 0, 0, 'm'), "at 0 0 l 0 r 0"},     // and released at the top-left
    };
    for (const auto &k : steps) {
        t.send(k.report);
        ASSERT_TEXT(t, 0, 1, k.shown);
    }
    t.send("k");
    ASSERT_TEXT(t, 18, 1, "key 107"); // keys still come through
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

TEST(ConioScreen, CursorOffParksTheCursorButKeepsThePosition)
{
    PtyTerm t(probe("cursoroff"));
    ASSERT_TEXT(t, 10, 5, "abc|13 5");
    int col, row;
    ASSERT_TRUE(t.wait_for([&] {
        t.cursor(&col, &row);
        return col == 79 && row == 24;
    })) << col << "," << row;
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

TEST(ConioScreen, ScreenWrapper)
{
    PtyTerm t(probe("wrapper"));
    ASSERT_TEXT(t, 0, 7, "set 1 cols 80 rows 25 init 1");
    EXPECT_TEXT(t, 4, 3, "L"); // one column left of column 5
    EXPECT_TEXT(t, 0, 4, "M"); // not past the left edge
    EXPECT_TRUE(t.cell(0, 5).bold);
    EXPECT_FALSE(t.cell(0, 6).bold);
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
    EXPECT_TRUE(same_modes(t.modes(), t.initial_modes()));
}

} // namespace
