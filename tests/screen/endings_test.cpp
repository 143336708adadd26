// Every way the game can end, on each of its screens: the terminal comes
// back as it was before start (modes, normal screen, no colour left on),
// and the program's status is the one vorkanz(6) gives for that ending.
#include <signal.h>

#include "helpers.h"

namespace {

enum class Where { Title, Game, NameEntry };

// Brings a freshly started game to the screen asked for.
void go_to(PtyTerm &t, Where where)
{
    ASSERT_TEXT(t, 28, 9, "v" CONIO_VERSION_STRING " (ntsc), 8 players");
    if (where == Where::Title)
        return;
    ASSERT_TRUE(start_game_with_player_1(t)) << t.screen();
    if (where == Where::NameEntry) {
        ASSERT_TRUE(play_until_name_prompt(t)) << t.screen();
    }
}

// What a user sees after the program has gone: the modes of before, the
// normal screen, and text typed now in plain colours.
void expect_terminal_back(PtyTerm &t)
{
    EXPECT_TRUE(same_modes(t.modes(), t.initial_modes()));
    Cell after = t.cell(0, 0);
    EXPECT_TRUE(after.ch.empty() || after.ch == " ") << "the game's screen is gone\n" << t.screen();
    int col, row;
    t.cursor(&col, &row);
    Cell here = t.cell(col, row);
    EXPECT_TRUE(here.fg == -1 && here.bg == -1 && !here.bold) << "no colour left on";
}

struct EndCase {
    const char *name;
    Where where;
    std::function<void(PtyTerm &)> end;
    int exit_status; // q: 0; Ctrl-C and SIGTERM: 1, from curses' own handler
};

std::ostream &operator<<(std::ostream &os, const EndCase &c) { return os << c.name; }

class Endings : public ::testing::TestWithParam<EndCase> {};

TEST_P(Endings, TheTerminalComesBackWithTheEndingsStatus)
{
    PtyTerm t(game());
    go_to(t, GetParam().where);
    GetParam().end(t);
    int status = 0;
    ASSERT_TRUE(t.wait_exit(&status, 10)) << t.screen();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == GetParam().exit_status) << "wait status " << status;
    t.pump(50);
    expect_terminal_back(t);
}

INSTANTIATE_TEST_SUITE_P(
    Game, Endings,
    ::testing::Values(EndCase{"q_on_title", Where::Title, [](PtyTerm &t) { t.send("q"); }, 0},
                      EndCase{"ctrl_c_on_title", Where::Title, [](PtyTerm &t) { t.send("\x03"); }, 1},
                      EndCase{"sigterm_on_title", Where::Title, [](PtyTerm &t) { t.signal(SIGTERM); }, 1},
                      EndCase{"ctrl_c_in_game", Where::Game, [](PtyTerm &t) { t.send("\x03"); }, 1},
                      EndCase{"sigterm_in_game", Where::Game, [](PtyTerm &t) { t.signal(SIGTERM); }, 1},
                      EndCase{"ctrl_c_in_name_entry", Where::NameEntry, [](PtyTerm &t) { t.send("\x03"); }, 1},
                      EndCase{"sigterm_in_name_entry", Where::NameEntry, [](PtyTerm &t) { t.signal(SIGTERM); }, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// Ctrl-\ sends no quit signal while the console is open: on the title, in a
// game and in the name entry it is a key like another, the game goes on, and
// when it ends the terminal comes back as it was.
TEST(CtrlBackslash, IsAKeyOnEveryScreenAndTheTerminalComesBack)
{
    PtyTerm t(game());
    auto typed_and_still_running = [&](const char *where) {
        t.send("\x1c");
        EXPECT_TRUE(t.wait_for([&] { return t.input_backlog() == 0; })) << where;
        bool ended = false;
        for (int i = 0; i < 10 && !ended; i++) // some frames after the key was read
            ended = t.pump(25) == 0 && !t.running();
        EXPECT_TRUE(t.running()) << "Ctrl-\\ ended the game " << where;
    };
    go_to(t, Where::Title);
    typed_and_still_running("on the title");
    ASSERT_TRUE(start_game_with_player_1(t)) << t.screen();
    typed_and_still_running("in a game");
    ASSERT_TRUE(play_until_name_prompt(t)) << t.screen();
    typed_and_still_running("in the name entry");
    t.send("\r");
    ASSERT_TRUE(press_until(t, "x", [&] { return on_title(t); })) << t.screen();
    t.send("q");
    int status = 0;
    ASSERT_TRUE(t.wait_exit(&status, 10)) << t.screen();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    t.pump(50);
    expect_terminal_back(t);
}

TEST(Hangup, TheProgramEndsWhenTheTerminalGoesAway)
{
    for (Where where : {Where::Title, Where::Game, Where::NameEntry}) {
        PtyTerm t(game());
        go_to(t, where);
        t.hangup();
        int status = 0;
        ASSERT_TRUE(t.wait_exit(&status, 5)) << "still running after the hang-up";
        // The hang-up signal, passed on by the session leader, or, when the
        // game's next key poll sees the dead terminal first, its own exit.
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) || (WIFEXITED(status) && WEXITSTATUS(status) == 1))
            << status;
    }
}

TEST(Hangup, WithTheHangUpSignalIgnoredTheProgramStillEnds)
{
    PtyOptions o;
    o.ignore_sighup = true; // as under nohup
    for (Where where : {Where::Title, Where::Game}) {
        PtyTerm t(game(), o);
        go_to(t, where);
        t.hangup();
        int status = 0;
        ASSERT_TRUE(t.wait_exit(&status, 5)) << "spinning on a terminal that is gone";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(t.stderr_text(), "");
    }
}

// Ctrl-Z hands the terminal back; after fg the whole screen returns and the
// game goes on.
TEST(Suspend, CtrlZAndFgInAGame)
{
    PtyTerm t(game());
    go_to(t, Where::Game);
    ASSERT_TRUE(t.wait_for([&] { return t.text(4, 22, 5) == "00001"; }));
    std::string strips = t.text(0, 21, 80) + t.text(0, 23, 80) + t.text(10, 2, 70);
    bool stopped = false;
    for (int tries = 0; tries < 20 && !stopped; tries++) { // ncurses drops a Ctrl-Z during a refresh
        t.send("\x1a");
        stopped = t.wait_stopped(0.5);
    }
    ASSERT_TRUE(stopped) << t.screen();
    t.pump(50);
    expect_terminal_back(t);
    t.signal(SIGCONT);
    ASSERT_TRUE(t.wait_for([&] { return t.text(0, 21, 80) + t.text(0, 23, 80) + t.text(10, 2, 70) == strips; }))
        << t.screen();
    ASSERT_TRUE(t.wait_for([&] { return !(t.modes().c_lflag & ECHO); }));
    // Play goes on: the down key still drops player 1's piece.
    ASSERT_TRUE(press_until(t, " ", [&] { return t.text(4, 22, 5) != "00001"; })) << t.screen();
    t.send("\x03");
    ASSERT_TRUE(t.wait_exit(nullptr, 10));
    expect_terminal_back(t);
}

} // namespace
