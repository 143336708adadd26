// Shorthands of the screen tests: starting the programs under test, and
// conditions on the screen.
#ifndef VORKANZ_SCREEN_HELPERS_H
#define VORKANZ_SCREEN_HELPERS_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <functional>
#include <string>

#include "conio_version.h"
#include "pty_vterm.h"

inline std::vector<std::string> probe(const char *scenario) { return {CONIO_PROBE_BIN, scenario}; }
inline std::vector<std::string> game() { return {VORKANZ_BIN}; }

// The game with its processor clock held (preloaded from
// fake_clock_preload.c): no piece falls by itself, so that the screen follows
// the keys alone. With a file, the clock reads the number written in it.
inline PtyOptions held_clock(const std::string &file = "")
{
    PtyOptions o;
    o.env.push_back(std::string("LD_PRELOAD=") + FAKE_CLOCK_PRELOAD);
    if (!file.empty())
        o.env.push_back("VORKANZ_TEST_CLOCK=" + file);
    return o;
}

// Options for a table of cases: the defaults with one change, for example
// with([](PtyOptions &o) { o.term = "dumb"; }).
inline PtyOptions with(void (*set)(PtyOptions &))
{
    PtyOptions o;
    set(o);
    return o;
}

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

// A text the screen must come to show. A terminal receives one refresh in
// pieces, so a part of the screen checked after a wait for another part may
// still be on its way: every expected text is waited for.
#define EXPECT_TEXT(t, col, row, s) EXPECT_TRUE((t).wait_text(col, row, s)) << (t).screen()

// Sends the keys about once a frame until the condition holds: for screens
// that drop keys typed while they set themselves up.
inline bool press_until(PtyTerm &t, const std::string &keys, const std::function<bool()> &done, double seconds = 20)
{
    return t.wait_for([&] {
        if (done())
            return true;
        t.send(keys);
        t.pump(25);
        return done();
    }, seconds);
}

inline bool on_title(const PtyTerm &t) { return t.text(28, 9, 6) == "v" CONIO_VERSION_STRING; }

// From the title: a new game with player 1 joined.
inline bool start_game_with_player_1(PtyTerm &t)
{
    if (!t.wait_text(28, 9, "v" CONIO_VERSION_STRING))
        return false;
    t.send(" ");
    if (!t.wait_text(0, 24, "next25/25"))
        return false;
    t.send("l");
    return t.wait_text(2, 2, "    ");
}

// Player 1 drops pieces (once a frame) until out, the only player: true once
// the hall of fame asks for the name.
inline bool play_until_name_prompt(PtyTerm &t, double seconds = 60)
{
    return press_until(t, " ", [&] { return t.text(29, 18, 21) == "Player 1 - enter name"; }, seconds);
}

#endif
