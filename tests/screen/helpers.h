// Shorthands of the screen tests: starting the programs under test, and
// conditions on the screen.
#ifndef VORKANZ_SCREEN_HELPERS_H
#define VORKANZ_SCREEN_HELPERS_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "pty_vterm.h"

inline std::vector<std::string> probe(const char *scenario) { return {CONIO_PROBE_BIN, scenario}; }
inline std::vector<std::string> game() { return {VORKANZ_BIN}; }

// Curses colour numbers as the terminal shows them.
enum TermColour { BLACK = 0, RED = 1, GREEN = 2, YELLOW = 3, BLUE = 4, MAGENTA = 5, CYAN = 6, WHITE = 7 };

// The program ended by itself with this exit status, and wrote nothing on
// standard error (a sanitizer report would land there).
#define EXPECT_CLEAN_EXIT(t, code)                                                                 \
    do {                                                                                           \
        int status_ = 0;                                                                           \
        ASSERT_TRUE((t).wait_exit(&status_, 20)) << (t).screen();                                  \
        EXPECT_TRUE(WIFEXITED(status_)) << "status " << status_;                                   \
        EXPECT_EQ(WEXITSTATUS(status_), code);                                                     \
        EXPECT_EQ((t).stderr_text(), "");                                                          \
    } while (0)

#define ASSERT_TEXT(t, col, row, s) ASSERT_TRUE((t).wait_text(col, row, s)) << (t).screen()

#endif
