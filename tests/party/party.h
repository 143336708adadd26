// The party tests' fixture: a private directory and socket for each test,
// the real vorkanz-party script on pseudo-terminals, tmux asked about the
// party through that socket, and the server ended by that socket (or its
// process id) when the test is over.
#ifndef VORKANZ_PARTY_TEST_H
#define VORKANZ_PARTY_TEST_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pty_vterm.h"

// A command run to its end, standard input from /dev/null.
struct Ran {
    int status = -1;     // as waitpid gives it; -1 when it had to be killed
    std::string out;     // standard output
    std::string err;     // standard error
    bool ok() const;     // exited 0
};
// Runs argv with the extra NAME=value entries set (replacing inherited ones),
// killed after the deadline.
Ran run(const std::vector<std::string> &argv, const std::vector<std::string> &env = {}, double seconds = 10);

std::string make_temp_dir(const char *stem); // a new directory of mode 0700
bool process_alive(pid_t pid);               // there and not a zombie
// Looks every ten milliseconds until the condition holds or the time is up.
bool eventually(const std::function<bool()> &pred, double seconds);
std::vector<pid_t> child_pids(pid_t pid);    // its children, every thread's
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text, int mode = 0644);

// The title screen has come.
bool on_title(const PtyTerm &t);
// The hall of fame (from 'h' on the title, or after a game) is on screen.
bool on_hall_of_fame(const PtyTerm &t);
// Player 1 drops pieces until out, the only player: true once the hall of
// fame asks for the name.
bool play_until_name_prompt(PtyTerm &t, double seconds = 60);
// The leftmost column of a block in a strip's playfield, or -1.
int piece_column(const PtyTerm &t, int strip);
// Both terminals show the same characters in the same colours.
bool same_screen(const PtyTerm &a, const PtyTerm &b);
// Pumps every terminal but the one waited on, so that none of them blocks
// the server by a full output queue.
bool wait_all(std::vector<PtyTerm *> terms, PtyTerm &t, const std::function<bool()> &pred, double seconds = 10);
// The strip's player is in the game: its "game over" notice has gone.
bool playing(const PtyTerm &t, int strip);
// A screen row holds the text.
bool shows(const PtyTerm &t, const std::string &text);

class Party : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The script on a new terminal: "host" or "join".
    PtyTerm &start(const char *command, PtyOptions opts = {});
    PtyTerm &host(PtyOptions opts = {}) { return start("host", opts); }
    PtyTerm &join(int cols = 80, int rows = 25, const char *term = "xterm");
    std::vector<std::string> party_env() const; // the socket and the grace period

    // tmux through the party's socket, never reading a configuration file.
    Ran tmux(std::vector<std::string> args) const;
    std::string query(const std::string &format) const; // about the party's pane, "" without a party
    bool server_running() const;
    pid_t server_pid() const { return server_pid_; } // known once a host has seen the title
    pid_t game_pid() const { return game_pid_; }
    void note_server(); // reads the server's and the game's process ids
    // Waits until exactly n clients are attached.
    bool wait_attached(int n, double seconds = 10);
    std::vector<pid_t> watchers() const; // the script's watchers of this socket

    // A host and a guest attached, a game started and the host in it as
    // player 1; false (the screens on the test's output) if not.
    bool host_plays_with_guest(PtyTerm *&h, PtyTerm *&g);
    // In the name entry, g empties the name. Keys of h's still in its gate
    // come first, in order, and may have filled the name: once a letter h
    // types after them shows, all of them are in, and ten Deletes (a
    // name's length) take everything back.
    bool empty_name(PtyTerm &h, PtyTerm &g);

    std::string dir;  // the test's own directory
    std::string sock; // the party's socket, in dir
    int grace = 60;   // VORKANZ_PARTY_GRACE
    std::string tick;  // VORKANZ_PARTY_TICK, the keeper's clock, when not empty
    std::vector<std::unique_ptr<PtyTerm>> terms;

private:
    pid_t server_pid_ = -1;
    pid_t game_pid_ = -1;
};

#endif
