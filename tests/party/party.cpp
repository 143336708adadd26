// The party tests' fixture and shorthands: commands run to their end,
// process look-ups in /proc, and conditions on the game's screens.
#include "party.h"

#include "conio_version.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// The status is the raw word from waitpid, or negative when run() gave up on the command, so the
// sign is tested before the wait macros may read it.
bool Ran::ok() const { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Collects both outputs through pipes until each reports end of file or the time is up, and only
// then reaps the child. Output and errors are drained in one loop, so a command that fills one
// pipe while the other is silent cannot block.
Ran run(const std::vector<std::string> &argv, const std::vector<std::string> &env, double seconds)
{
    Ran r;
    int outp[2], errp[2];
    if (pipe(outp) != 0 || pipe(errp) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        // Comes after the dup2 calls, since it closes the pipes' original descriptors. A write end
        // left open in the child would keep end of file from ever being seen.
        closefrom(3);
        setsid(); // no terminal of the test's
        // Set after the fork, so the test's own environment stays as it was.
        for (const auto &e : env) {
            size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when the exec failed; 127 is also what a shell reports for a command not
        // found.
        _exit(127);
    }
    // The parent's copies of the write ends have to go, or the reads below would never return 0.
    close(outp[1]);
    close(errp[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    struct pollfd p[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(p, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2; i++) {
            // A hangup sets revents without POLLIN, so any event leads to a read, whose result of
            // 0 then closes the pipe.
            if (p[i].fd < 0 || p[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            } else {
                close(p[i].fd);
                // poll skips negative descriptors, so the finished pipe stays in its slot and the
                // index still tells output from errors.
                p[i].fd = -1;
                open_fds--;
            }
        }
    }
    for (auto &q : p)
        if (q.fd >= 0) {
            close(q.fd);
            kill(pid, SIGKILL); // past its deadline
        }
    int status = 0;
    waitpid(pid, &status, 0);
    // A pipe still open here means the deadline passed, and -1 makes ok() false whatever the
    // child's exit was.
    r.status = open_fds > 0 ? -1 : status;
    return r;
}

std::string make_temp_dir(const char *stem)
{
    // mkdtemp replaces the six X's in place, so the string itself ends up holding the new
    // directory's name.
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// A zombie counts as dead: it still has its /proc entry until its parent reaps it, but it runs
// nothing any more.
bool process_alive(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (pid <= 0 || !std::getline(f, stat))
        return false;
    // The command name stands in parentheses and may itself hold blanks or a ')', so the last one
    // is sought. In "7 (a) b) S 1" the state is two characters after it.
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// The condition is tested before the clock, so it gets at least one try even with a time of zero.
// It is not interrupted, so a slow condition can run past the deadline.
bool eventually(const std::function<bool()> &pred, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        usleep(10000);
    }
    return true;
}

// The kernel lists children under the thread that started them, so every thread's list is read.
// For a process that is gone the directory cannot be opened and the result is empty.
std::vector<pid_t> child_pids(pid_t pid)
{
    std::vector<pid_t> out;
    std::string task = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto &t : std::filesystem::directory_iterator(task, ec)) {
        std::istringstream in(read_file(t.path().string() + "/children"));
        pid_t c;
        while (in >> c)
            out.push_back(c);
    }
    return out;
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &text, int mode)
{
    // The temporary stream is flushed and closed at the end of this statement, before the mode
    // changes; a script still open for writing could not be executed. The chmod sets the exact
    // mode, whatever the umask.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

bool on_title(const PtyTerm &t)
{
    return t.text(28, 9, 6) == "v" CONIO_VERSION_STRING && t.text(62, 23, 13) == "plr 8:v b n m";
}

bool on_hall_of_fame(const PtyTerm &t) { return t.text(30, 2, 19) == "Zelkon Hall of Fame"; }

bool play_until_name_prompt(PtyTerm &t, double seconds)
{
    return t.wait_for([&] {
        // Looked for before each key as well as after it, so that no further blank is typed once
        // the prompt is seen.
        if (t.text(29, 18, 21) == "Player 1 - enter name")
            return true;
        t.send(" ");
        t.pump(25);
        return t.text(29, 18, 21) == "Player 1 - enter name";
    }, seconds);
}

// Finds the leftmost column, counted within the strip, that has a blank cell on a coloured
// background in rows 0 to 20. Strip 2 covers screen columns 20 to 28, so a piece starting at
// column 23 gives 3; -1 means none is drawn.
int piece_column(const PtyTerm &t, int strip)
{
    for (int c = 0; c < 9; c++)
        for (int r = 0; r < 21; r++) {
            Cell cell = t.cell(strip * 10 + c, r);
            if (cell.bg > 0 && (cell.ch.empty() || cell.ch == " "))
                return c;
        }
    return -1;
}

bool same_screen(const PtyTerm &a, const PtyTerm &b)
{
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++) {
            Cell x = a.cell(c, r), y = b.cell(c, r);
            // A cell never written and one holding a blank look alike, so they compare as equal;
            // their colours and attributes must still match.
            std::string xc = x.ch.empty() ? " " : x.ch, yc = y.ch.empty() ? " " : y.ch;
            if (xc != yc || x.fg != y.fg || x.bg != y.bg || x.bold != y.bold || x.reverse != y.reverse)
                return false;
        }
    return true;
}

// Waits on t while also emptying the other terminals without delay, so that their unread output
// does not pile up meanwhile.
bool wait_all(std::vector<PtyTerm *> terms, PtyTerm &t, const std::function<bool()> &pred, double seconds)
{
    return t.wait_for([&] {
        for (PtyTerm *o : terms)
            if (o != &t)
                o->pump(0);
        return pred();
    }, seconds);
}

bool playing(const PtyTerm &t, int strip) { return t.text(strip * 10 + 2, 2, 4) == "    "; }

bool shows(const PtyTerm &t, const std::string &text)
{
    for (int r = 0; r < 25; r++)
        if (t.row_text(r).find(text) != std::string::npos)
            return true;
    return false;
}

// The guest is attached before the host presses the first key, so both see the game start. Each
// failure is recorded here and gives false through the comma operator; g is not set when the host
// never reaches the title.
bool Party::host_plays_with_guest(PtyTerm *&h, PtyTerm *&g)
{
    h = &host();
    if (!h->wait_for([&] { return on_title(*h); }))
        return ADD_FAILURE() << h->screen() << h->stderr_text(), false;
    g = &join();
    if (!wait_attached(2))
        return ADD_FAILURE() << g->screen() << g->stderr_text(), false;
    h->send(" ");
    if (!wait_all({g}, *h, [&] { return h->text(0, 24, 9) == "next25/25"; }))
        return ADD_FAILURE() << h->screen(), false;
    h->send("l");
    if (!wait_all({g}, *h, [&] { return playing(*h, 0); }))
        return ADD_FAILURE() << h->screen(), false;
    return true;
}

// Keys from the two terminals may still be under way, so one round of deletes proves nothing. The
// host's X serves as a probe: once it shows, a second round removes it, and its absence on the
// guest's screen is the sign of success. X must therefore appear nowhere else on the screen. Five
// rounds of ten 40 ms deletes and a 5 s wait take about 27 seconds at worst.
bool Party::empty_name(PtyTerm &h, PtyTerm &g)
{
    auto deletes = [&] {
        for (int i = 0; i < 10; i++) {
            if (!g.send("\x1b[3~"))
                return false;
            for (int j = 0; j < 4; j++) { // as a person types
                g.pump(10);
                h.pump(0);
            }
        }
        return true;
    };
    for (int attempt = 0; attempt < 5; attempt++) {
        if (!deletes())
            return false;
        h.send("X");
        if (wait_all({&g}, h, [&] { return shows(h, "X"); }, 5))
            return deletes() && wait_all({&h}, g, [&] { return !shows(g, "X"); });
    }
    return ADD_FAILURE() << "the host's keys never all came in\n" << h.screen(), false;
}

void Party::SetUp()
{
    // A party of the developer's own is never what a test talks to.
    unsetenv("VORKANZ_PARTY_SOCKET");
    unsetenv("VORKANZ_PARTY_GRACE");
    unsetenv("TMUX");
    unsetenv("SSH_CONNECTION"); // the gate paces a silent terminal behind ssh from the start
    dir = make_temp_dir("vorkanz-party-test");
    sock = dir + "/sock";
}

void Party::TearDown()
{
    // Listed while the server still runs, because afterwards there would be no telling which ones
    // had already ended in time.
    std::vector<pid_t> watching = watchers();
    tmux({"kill-server"});
    // server_pid_ is set only by note_server(), so a test that never called it relies on
    // kill-server alone.
    if (server_pid_ > 0 && !eventually([&] { return !process_alive(server_pid_); }, 2))
        kill(server_pid_, SIGKILL);
    terms.clear();
    // The watchers end with the server; any left after five seconds is a fault.
    for (pid_t w : watching)
        if (!eventually([&] { return !process_alive(w); }, 5)) {
            ADD_FAILURE() << "a watcher outlived its party";
            kill(w, SIGKILL);
        }
    std::error_code ec;
    // Gives the owner back access to the directory in case a test took it away, since removal
    // needs it. Errors are ignored in both calls.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir, ec);
}

std::vector<std::string> Party::party_env() const
{
    std::vector<std::string> env = {"VORKANZ_PARTY_SOCKET=" + sock, "VORKANZ_PARTY_GRACE=" + std::to_string(grace)};
    if (!tick.empty())
        env.push_back("VORKANZ_PARTY_TICK=" + tick);
    return env;
}

// The fixture's variables are read at this moment, so grace and tick must be set before the call.
// The terminal is held by pointer, which keeps the returned reference valid when terms grows,
// until TearDown() clears it.
PtyTerm &Party::start(const char *command, PtyOptions opts)
{
    for (const auto &e : party_env())
        opts.env.push_back(e);
    terms.push_back(std::make_unique<PtyTerm>(std::vector<std::string>{VORKANZ_PARTY_BIN, command}, opts));
    return *terms.back();
}

PtyTerm &Party::join(int cols, int rows, const char *term)
{
    PtyOptions opts;
    opts.cols = cols;
    opts.rows = rows;
    opts.term = term;
    return start("join", opts);
}

Ran Party::tmux(std::vector<std::string> args) const
{
    // The socket keeps the command to this test's server, and the empty configuration keeps the
    // user's own out.
    args.insert(args.begin(), {TMUX_BIN, "-S", sock, "-f", "/dev/null"});
    return run(args);
}

std::string Party::query(const std::string &format) const
{
    // The '=' asks tmux for exactly this session name rather than one that merely begins with it.
    Ran r = tmux({"display-message", "-p", "-t", "=vorkanz:", format});
    if (!r.ok())
        return "";
    if (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r.out;
}

bool Party::server_running() const { return tmux({"has-session"}).ok(); }

// Must be called again whenever a new server has started. If none answers, both ids become 0,
// which process_alive() takes for dead and TearDown() for nothing to kill.
void Party::note_server()
{
    server_pid_ = std::atoi(query("#{pid}").c_str());
    game_pid_ = std::atoi(query("#{pane_pid}").c_str());
}

// Wants exactly n clients, not at least n. All terminals are pumped between queries so that
// clients can come and go. With n = 0 a server that has ended does not count, as its empty answer
// differs from "0".
bool Party::wait_attached(int n, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        for (auto &t : terms)
            t->pump(0);
        if (query("#{session_attached}") == std::to_string(n))
            return true;
        for (auto &t : terms)
            t->pump(10);
    }
    return false;
}

std::vector<pid_t> Party::watchers() const
{
    std::vector<pid_t> out;
    const std::string mark = "VORKANZ_PARTY_SOCKET=" + sock;
    std::error_code ec;
    for (const auto &p : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = p.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string cmdline = read_file(p.path().string() + "/cmdline");
        // Arguments in cmdline are separated by null bytes, so the pattern matches _grace only as
        // a whole argument. The explicit length 8 keeps those bytes in the string.
        if (cmdline.find("vorkanz-party") == std::string::npos || cmdline.find(std::string("\0_grace\0", 8)) == std::string::npos)
            continue;
        // The watcher leads a session of its own; its subshells do not.
        std::string fields = read_file(p.path().string() + "/stat");
        // Starts after the command name, so the first four fields are state, parent, process group
        // and session. With "12 (x) S 1 12 12" the session is 12, equal to the process id, and so
        // it leads its session.
        std::istringstream stat(fields.substr(std::min(fields.size(), fields.rfind(')') + 1)));
        std::string state;
        pid_t ppid = 0, pgrp = 0, session = 0;
        stat >> state >> ppid >> pgrp >> session;
        pid_t pid = std::atoi(name.c_str());
        std::string env = read_file(p.path().string() + "/environ");
        // The closing null byte makes the whole value match, so a socket whose path merely begins
        // with this one belongs to another party.
        if (session == pid && env.find(mark + std::string(1, '\0')) != std::string::npos)
            out.push_back(pid);
    }
    return out;
}
