// vorkanz-party-gate: one client of the party, between its terminal and its
// tmux client. It runs the tmux client on a pseudo-terminal of its own and
// copies bytes both ways: the client's keys paced (gate.h), Ctrl-C at once,
// Ctrl-] to leave; tmux's output within a window that follows what the
// terminal really reads, the newest picture for a client that falls behind.
//
//   vorkanz-party-gate [--watch] [--pane TTY] SOCKET SESSION
//
// attaches to SESSION of the tmux server on SOCKET (with --watch read-only,
// every key but the leave key dropped). TTY is the game's terminal: while
// the game has more than a few keys unread, keys wait in the gate.
// vorkanz-party starts it; it exits with the tmux client's status, or 0
// once the client has left.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gate.h"

namespace {

const char *prog = "vorkanz-party-gate";

struct Options {
    bool watch = false;
    const char *pane = nullptr;   // the game's terminal, or none
    const char *socket = nullptr;
    const char *session = nullptr;
};

// The terminal as the gate found it, put back on every way out.
struct termios saved_modes;
bool modes_saved = false;
int saved_flags[2] = {-1, -1}; // the file status flags of standard input and output

void restore_terminal()
{
    for (int fd = 0; fd < 2; fd++)
        if (saved_flags[fd] >= 0)
            fcntl(fd, F_SETFL, saved_flags[fd]);
    if (modes_saved)
        tcsetattr(0, TCSANOW, &saved_modes); // the terminal may be gone: nothing to do then
}

[[noreturn]] void die(const char *what)
{
    restore_terminal();
    fprintf(stderr, "%s: %s\n", prog, what);
    exit(1);
}

void set_nonblock(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Runs tmux on the party's socket with these arguments, as a child whose
// standard input, output and error are /dev/null (the attaching one on the
// pseudo-terminal instead, through forkpty).
void exec_tmux(const Options &o, std::vector<const char *> args)
{
    std::vector<const char *> argv = {"tmux", "-S", o.socket, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    closefrom(3);
    execvp("tmux", const_cast<char *const *>(argv.data()));
    _exit(127);
}

pid_t spawn_tmux(const Options &o, std::vector<const char *> args)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setsid();
        exec_tmux(o, args);
    }
    return pid;
}

// How many bytes the game has not read yet, or -1 when that cannot be
// told. The game's terminal is opened for each look and never kept open,
// so that it hangs up as usual when the game ends.
int game_backlog(const char *pane)
{
    if (pane == nullptr)
        return -1;
    int fd = open(pane, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0)
        n = -1;
    close(fd);
    return n;
}

// Writes bytes that must not be lost to a descriptor that may be full,
// waiting for it at most until the deadline.
void write_all(int fd, std::string_view bytes, double deadline)
{
    while (!bytes.empty() && gate::now_seconds() < deadline) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            struct pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 20);
        }
    }
}

Options parse(int argc, char **argv)
{
    Options o;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (!strcmp(argv[i], "--watch"))
            o.watch = true;
        else if (!strcmp(argv[i], "--pane") && i + 1 < argc)
            o.pane = argv[++i];
        else
            break;
    }
    if (argc - i != 2) {
        fprintf(stderr, "usage: %s [--watch] [--pane TTY] SOCKET SESSION\n", prog);
        exit(2);
    }
    o.socket = argv[i];
    o.session = argv[i + 1];
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    const Options o = parse(argc, argv);
    if (!isatty(0) || !isatty(1)) {
        fprintf(stderr, "%s: standard input and output must be a terminal\n", prog);
        return 1;
    }
    if (tcgetattr(0, &saved_modes) != 0)
        die("cannot read the terminal's modes");
    modes_saved = true;
    struct winsize ws{};
    if (ioctl(0, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0)
        ioctl(1, TIOCGWINSZ, &ws);

    sigset_t sigs;
    sigemptyset(&sigs);
    for (int s : {SIGCHLD, SIGWINCH, SIGHUP, SIGTERM, SIGINT, SIGQUIT})
        sigaddset(&sigs, s);
    sigprocmask(SIG_BLOCK, &sigs, nullptr);
    const int sigfd = signalfd(-1, &sigs, SFD_NONBLOCK | SFD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);

    const std::string target = std::string("=") + o.session;
    int master = -1;
    char inner_name[256] = "";
    const pid_t client = forkpty(&master, inner_name, &saved_modes, &ws);
    if (client < 0)
        die("cannot make a pseudo-terminal for tmux");
    if (client == 0) {
        std::vector<const char *> attach = {"attach-session", "-t", target.c_str()};
        if (o.watch)
            attach.push_back("-r");
        exec_tmux(o, attach);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);

    struct termios raw = saved_modes;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    for (int fd = 0; fd < 2; fd++) {
        saved_flags[fd] = fcntl(fd, F_GETFL);
        set_nonblock(fd);
    }
    set_nonblock(master);

    gate::KeyCutter cutter;
    gate::InputPacer pacer;
    gate::OutputWindow out;
    std::vector<gate::Key> keys;
    double last_input = 0;
    bool leaving = false, hung_up = false, client_done = false, master_done = false;
    int client_status = 0;
    double leave_deadline = 0, done_at = 0;
    int kills = 0;

    // Asks tmux to let this client go: tmux puts its terminal back (main
    // screen, modes, colours) and the client ends.
    auto leave = [&](bool hangup) {
        if (leaving) {
            hung_up = hung_up || hangup;
            return;
        }
        leaving = true;
        hung_up = hangup;
        out.closing();
        spawn_tmux(o, {"detach-client", "-t", inner_name});
        leave_deadline = gate::now_seconds() + 3;
    };

    for (;;) {
        double now = gate::now_seconds();
        // When to look again without an event.
        double wake = now + 1;
        if (pacer.queued() > 0) // looked at again every 5 ms at most while the game reads nothing
            wake = std::min(wake, std::max(pacer.due(), now + 0.005));
        if (cutter.partial())
            wake = std::min(wake, last_input + gate::kPartialWait);
        if (!out.pending().empty() || out.behind())
            wake = std::min(wake, now + 0.02);
        if (leaving)
            wake = std::min(wake, now + 0.05);
        if (client_done)
            wake = std::min(wake, done_at + 0.05);

        struct pollfd p[4] = {
            {sigfd, POLLIN, 0},
            {master_done ? -1 : master, POLLIN, 0},
            {hung_up ? -1 : 0, POLLIN, 0},
            {hung_up || (out.writable() == 0 && !(out.behind() && !out.answering())) ? -1 : 1, POLLOUT, 0},
        };
        int timeout = static_cast<int>(std::max(0.0, (wake - now) * 1000) + 0.999);
        if (poll(p, 4, timeout) < 0 && errno != EINTR)
            break;
        now = gate::now_seconds();

        if (p[0].revents & POLLIN) {
            struct signalfd_siginfo si;
            while (read(sigfd, &si, sizeof si) == sizeof si) {
                if (si.ssi_signo == SIGWINCH) {
                    struct winsize w{};
                    if (ioctl(0, TIOCGWINSZ, &w) == 0)
                        ioctl(master, TIOCSWINSZ, &w);
                } else if (si.ssi_signo == SIGCHLD) {
                    int st;
                    pid_t w;
                    while ((w = waitpid(-1, &st, WNOHANG)) > 0)
                        if (w == client) {
                            client_done = true;
                            client_status = st;
                            done_at = now;
                        }
                } else {
                    leave(si.ssi_signo == SIGHUP);
                }
            }
        }

        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[16384];
            ssize_t n;
            while ((n = read(master, buf, sizeof buf)) > 0)
                out.from_tmux(std::string_view(buf, static_cast<size_t>(n)), now);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                master_done = true;
        }

        if (p[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            ssize_t n = read(0, buf, sizeof buf);
            if (n > 0) {
                last_input = now;
                keys.clear();
                cutter.feed(std::string_view(buf, static_cast<size_t>(n)), keys);
                std::string urgent;
                for (const gate::Key &k : keys) {
                    if (k.kind == gate::KeyKind::Answer)
                        out.answered(now);
                    else if (k.kind == gate::KeyKind::Leave)
                        leave(false);
                    else if (!o.watch && !leaving)
                        pacer.add(k, now, urgent);
                }
                if (!urgent.empty() && write(master, urgent.data(), urgent.size()) < 0) {
                    // tmux has gone: the end comes through SIGCHLD
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                leave(true); // the terminal hung up: the client goes, the game stays
            }
        }
        if (cutter.partial() && now >= last_input + gate::kPartialWait) {
            keys.clear();
            cutter.flush(keys);
            std::string urgent;
            for (const gate::Key &k : keys)
                if (!o.watch && !leaving)
                    pacer.add(k, now, urgent);
        }

        // Keys from the queue, one a frame, while the game has room.
        if (pacer.queued() > 0 && now >= pacer.due() && !leaving) {
            std::string key;
            if (pacer.next(now, game_backlog(o.pane), key) && write(master, key.data(), key.size()) < 0) {
                // as above
            }
        }

        // Output to the terminal.
        if (!hung_up) {
            size_t n = out.writable();
            if (n > 0) {
                ssize_t w = write(1, out.pending().data(), n);
                if (w > 0)
                    out.wrote(static_cast<size_t>(w), now);
                else if (w < 0 && errno != EAGAIN && errno != EINTR)
                    leave(true);
            }
            if (!out.answering())
                out.set_drained(out.pending().empty() && (p[3].revents & POLLOUT));
        }
        out.check(now);
        if (out.take_redraw())
            kill(client, SIGWINCH); // tmux takes its terminal's size afresh, and draws it all again

        if (leaving && !client_done && now > leave_deadline) {
            // tmux did not let the client go: end it.
            kill(client, kills++ == 0 ? SIGHUP : SIGKILL);
            leave_deadline = now + 1;
        }
        if (client_done && (master_done || now > done_at + 1) &&
            (hung_up || out.pending().empty() || now > done_at + 2))
            break;
    }

    if (!hung_up) {
        std::string rest = out.pending();
        if (out.unsynced())
            rest += "\x18\x1b[0m\x1b[?25h\x1b[?1049l\r\n"; // dropped output: the main screen back by hand
        write_all(1, rest, gate::now_seconds() + 1);
    }
    restore_terminal();
    if (leaving || !WIFEXITED(client_status))
        return 0;
    return WEXITSTATUS(client_status);
}
