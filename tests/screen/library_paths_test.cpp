// Paths of the console library that the game does not take, on a real
// terminal: standard input on a terminal of its own.
#include "helpers.h"

namespace {

bool echoing(const struct termios &m) { return (m.c_lflag & ECHO) && (m.c_lflag & ICANON); }

// Standard input's terminal starts with modes of its own, so that modes put
// back from the wrong record show.
void other_kill_and_erase(struct termios &m)
{
    m.c_cc[VKILL] = 0x0b;
    m.c_cc[VERASE] = 0x08;
    m.c_lflag &= ~static_cast<tcflag_t>(ECHOK);
}

TEST(LibraryPaths, CloseGivesEachTerminalItsModesBackWhenInputAndOutputDiffer)
{
    PtyOptions o;
    o.stdin_pty = true;
    o.stdin_pty_modes = other_kill_and_erase;
    PtyTerm t(probe("apart"), o);
    ASSERT_FALSE(same_modes(t.initial_stdin_modes(), t.initial_modes()));
    ASSERT_TEXT(t, 0, 0, "opened");
    ASSERT_TRUE(t.wait_for([&] { return !echoing(t.stdin_modes()); })) << "the program changed its input's modes";
    t.send("q");
    ASSERT_TRUE(t.wait_for([&] { return t.screen().find("closed") != std::string::npos; })) << t.screen();
    EXPECT_TRUE(same_modes(t.stdin_modes(), t.initial_stdin_modes())) << "standard input's terminal";
    EXPECT_TRUE(same_modes(t.modes(), t.initial_modes())) << "standard output's terminal";
    EXPECT_EQ(t.stderr_text(), "");
}

} // namespace
