// examples/sketch.c on a pseudo-terminal, as a user runs it: the arrow
// keys move the pen, space paints in the colour in use, c takes the next
// colour, the mouse buttons paint and rub out, q gives the terminal back;
// a terminal too small is refused before anything is drawn.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "pty_vterm.h"

namespace {

// Curses colour numbers as the terminal shows them.
enum { YELLOW = 3, WHITE = 7 };

// The arrow keys as xterm sends them in the keypad mode that curses sets.
const std::string LEFT = "\x1bOD", RIGHT = "\x1bOC", UP = "\x1bOA", DOWN = "\x1bOB";

// xterm's SGR mouse report: ESC [ < button ; column ; row, M pressed (or
// moved), m released; positions counted from 1.
std::string sgr(int button, int col, int row, char kind)
{
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col + 1) + ";" + std::to_string(row + 1) + kind;
}

bool painted(const Cell &c, int fg, bool bold) { return c.ch == "#" && c.fg == fg && c.bold == bold; }

bool blank(const Cell &c) { return c.ch.empty() || c.ch == " "; }

// Waits for the cell to satisfy the condition, naming it when it does not.
#define EXPECT_CELL(t, col, row, cond)                                                            \
    EXPECT_TRUE((t).wait_for([&] { return cond((t).cell(col, row)); }))                          \
        << "cell " << (col) << "," << (row) << " '" << (t).cell(col, row).ch << "'\n" << (t).screen()

class Sketch : public ::testing::Test {
protected:
    PtyTerm t{{SKETCH_BIN}};
    void SetUp() override
    {
        ASSERT_TRUE(t.wait_text(0, 0, "arrows, space: paint")) << t.screen() << t.stderr_text();
        ASSERT_TRUE(t.wait_text(49, 0, "colour 14")) << t.screen();
    }
    // Ends the program with q and checks that the terminal is as it was.
    void quit()
    {
        t.send("q");
        int status = 0;
        ASSERT_TRUE(t.wait_exit(&status, 20)) << t.screen();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(t.stderr_text(), "");
        EXPECT_TRUE(same_modes(t.modes(), t.initial_modes()));
    }
};

TEST_F(Sketch, ArrowsMoveThePenAndSpacePaintsInTheColourInUse)
{
    // The pen starts in the middle of 80x25; colour 14 is yellow in bold.
    int col = -1, row = -1;
    ASSERT_TRUE(t.wait_for([&] {
        t.cursor(&col, &row);
        return col == 40 && row == 12;
    })) << col << "," << row;
    t.send(" ");
    EXPECT_CELL(t, 40, 12, [](const Cell &c) { return painted(c, YELLOW, true); });
    t.send(RIGHT + RIGHT + UP + " ");
    EXPECT_CELL(t, 42, 11, [](const Cell &c) { return painted(c, YELLOW, true); });
    EXPECT_CELL(t, 41, 12, blank);
    // c takes colour 15, white in bold, shown in the help line in itself.
    t.send("c");
    ASSERT_TRUE(t.wait_text(49, 0, "colour 15")) << t.screen();
    EXPECT_TRUE(t.cell(49, 0).fg == WHITE && t.cell(49, 0).bold) << t.cell(49, 0).fg;
    t.send(DOWN + DOWN + LEFT + " ");
    EXPECT_CELL(t, 41, 13, [](const Cell &c) { return painted(c, WHITE, true); });
    // The pen stops at the edges of the picture and below the help line.
    std::string far;
    for (int i = 0; i < 30; i++)
        far += UP;
    t.send(far + " ");
    EXPECT_CELL(t, 41, 1, [](const Cell &c) { return painted(c, WHITE, true); });
    EXPECT_TRUE(t.wait_text(0, 0, "arrows, space: paint")) << t.screen();
    quit();
}

TEST_F(Sketch, TheLeftButtonPaintsWhereItIsHeldAndTheRightOneRubsOut)
{
    t.send(sgr(0, 10, 20, 'M')); // left pressed
    EXPECT_CELL(t, 10, 20, [](const Cell &c) { return painted(c, YELLOW, true); });
    t.send(sgr(32, 11, 20, 'M')); // moved with the left button held
    EXPECT_CELL(t, 11, 20, [](const Cell &c) { return painted(c, YELLOW, true); });
    // Each report waits for the last one to show: reports that reach curses
    // in one read can lose one another (a release before a press).
    t.send(sgr(0, 11, 20, 'm') + "c"); // released; the key shows when it is through
    ASSERT_TRUE(t.wait_text(49, 0, "colour 15")) << t.screen();
    t.send(sgr(2, 10, 20, 'M')); // right pressed: rubs out
    EXPECT_CELL(t, 10, 20, blank);
    EXPECT_CELL(t, 11, 20, [](const Cell &c) { return painted(c, YELLOW, true); });
    t.send(sgr(2, 10, 20, 'm') + "c");
    ASSERT_TRUE(t.wait_text(49, 0, "colour  1")) << t.screen();
    // Neither button held: the pen paints, the mouse does not.
    t.send(sgr(35, 30, 5, 'M') + " "); // moved, no button
    EXPECT_CELL(t, 40, 12, [](const Cell &c) { return c.ch == "#" && c.fg == 4; }); // colour 1, blue
    EXPECT_CELL(t, 30, 5, blank);
    quit();
}

TEST(SketchRefusal, ATerminalTooSmallIsRefusedBeforeAnythingIsDrawn)
{
    PtyOptions small;
    small.cols = 50;
    small.rows = 20;
    PtyTerm t({SKETCH_BIN}, small);
    int status = 0;
    ASSERT_TRUE(t.wait_exit(&status, 20)) << t.screen();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(t.stderr_text(), "sketch: needs a terminal of at least 60x12\n");
    EXPECT_EQ(t.bytes(), 0u) << t.screen();
    EXPECT_TRUE(same_modes(t.modes(), t.initial_modes()));
}

} // namespace
