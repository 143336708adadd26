// vorkanz-party-gate: one client of the party, between its terminal and its
// tmux client. It runs the tmux client on a pseudo-terminal of its own and
// copies bytes both ways: the client's keys paced (gate.h), Ctrl-C at once,
// Ctrl-] to leave; tmux's output within a window that follows what the
// terminal really reads, the newest picture for a client that falls behind.
// However its tmux client ends, the gate gives the terminal back as it
// found it, with no answer to its status requests left in the input.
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
    tcflush(0, TCIFLUSH); // nothing typed for the party, nor any answer of the terminal's, reaches the shell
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

void raw_terminal()
{
    struct termios raw = saved_modes;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    for (int fd = 0; fd < 2; fd++) {
        saved_flags[fd] = fcntl(fd, F_GETFL);
        set_nonblock(fd);
    }
}

// The size of the terminal, as tmux's client is to see it (gate.h).
struct winsize client_winsize()
{
    struct winsize ws{};
    if (ioctl(0, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0)
        ioctl(1, TIOCGWINSZ, &ws);
    const gate::Size s = gate::client_size(ws.ws_row, ws.ws_col);
    struct winsize out{};
    out.ws_row = s.rows;
    out.ws_col = s.cols;
    return out;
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


// One client's gate: its sources (the terminal, tmux's client on its
// pseudo-terminal, signals, time) and its lifecycle (gate.h), which says
// what to do; the loop never waits anywhere but in its one poll.
class Gate {
public:
    explicit Gate(const Options &o) : o_(o) {}
    void start();
    int run(); // to the end; the exit status

private:
    double wake(double now) const;
    void wait(double now);
    void on_signals(double now);
    void on_tmux_output(double now);
    void on_terminal_input(double now);
    void on_time(double now);
    void take_keys(double now);
    void write_output(double now);
    void leave(double now, bool hangup);
    void client_ended(int status, double now);
    void act(gate::Acts acts);
    void stop_and_go_on();

    const Options &o_;
    int sigfd_ = -1;
    int master_ = -1;            // tmux's client's terminal; -1 once it has closed
    pid_t client_ = -1;
    std::string inner_name_;
    gate::KeyCutter cutter_;
    gate::InputPacer pacer_;
    gate::OutputWindow out_;
    gate::Lifecycle life_;
    std::vector<gate::Key> keys_;
    std::string own_;            // the gate's own bytes of a stop, written ahead of all output
    bool terminal_gone_ = false; // the terminal hung up: nothing more to read or write there
    struct pollfd polled_[4]{};
    double last_input_ = 0;
    int status_ = 0;
};

void Gate::start()
{
    if (tcgetattr(0, &saved_modes) != 0)
        die("cannot read the terminal's modes");
    modes_saved = true;
    struct winsize ws = client_winsize();

    sigset_t sigs;
    sigemptyset(&sigs);
    for (int s : {SIGCHLD, SIGWINCH, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTSTP})
        sigaddset(&sigs, s);
    sigprocmask(SIG_BLOCK, &sigs, nullptr);
    sigfd_ = signalfd(-1, &sigs, SFD_NONBLOCK | SFD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);

    const std::string target = std::string("=") + o_.session;
    char inner_name[256] = "";
    client_ = forkpty(&master_, inner_name, &saved_modes, &ws);
    if (client_ < 0)
        die("cannot make a pseudo-terminal for tmux");
    if (client_ == 0) {
        std::vector<const char *> attach = {"attach-session", "-t", target.c_str()};
        if (o_.watch)
            attach.push_back("-r");
        exec_tmux(o_, attach);
    }
    inner_name_ = inner_name;
    // Behind ssh, a terminal that does not answer is paced from the start:
    // the channel's window holds minutes of a slow link's output before
    // any write of the gate's blocks.
    if (getenv("SSH_CONNECTION") != nullptr)
        out_.behind_channel();
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    raw_terminal();
    set_nonblock(master_);
}

int Gate::run()
{
    while (!life_.in<gate::Done>()) {
        wait(gate::now_seconds());
        const double now = gate::now_seconds();
        if (polled_[0].revents & POLLIN)
            on_signals(now);
        if (polled_[1].revents & (POLLIN | POLLHUP | POLLERR))
            on_tmux_output(now);
        if (polled_[2].revents & (POLLIN | POLLHUP | POLLERR))
            on_terminal_input(now);
        on_time(now);
    }
    restore_terminal();
    return status_;
}

// The earliest time at which a part has something to do without an event.
double Gate::wake(double now) const
{
    double t = std::min(now + 1, pacer_.wake(now));
    if (cutter_.partial())
        t = std::min(t, last_input_ + gate::kPartialWait);
    t = std::min(t, out_.wake(now));
    return std::min(t, life_.wake(now));
}

void Gate::wait(double now)
{
    const bool output_due = !own_.empty() || (life_.writes_output() && (out_.writable(now) > 0 ||
                                                                         (out_.behind() && !out_.answering())));
    polled_[0] = {sigfd_, POLLIN, 0};
    polled_[1] = {master_, POLLIN, 0};
    polled_[2] = {terminal_gone_ ? -1 : 0, POLLIN, 0};
    polled_[3] = {terminal_gone_ || !output_due ? -1 : 1, POLLOUT, 0};
    const int timeout = static_cast<int>(std::max(0.0, (wake(now) - now) * 1000) + 0.999);
    if (poll(polled_, 4, timeout) < 0)
        for (struct pollfd &p : polled_)
            p.revents = 0; // a signal: read through the signal descriptor next time
}

void Gate::on_signals(double now)
{
    struct signalfd_siginfo si;
    while (read(sigfd_, &si, sizeof si) == sizeof si) {
        if (si.ssi_signo == SIGWINCH) {
            struct winsize ws = client_winsize();
            if (ws.ws_col > 0)
                ioctl(master_, TIOCSWINSZ, &ws);
        } else if (si.ssi_signo == SIGCHLD) {
            int st;
            pid_t w;
            while ((w = waitpid(-1, &st, WNOHANG)) > 0)
                if (w == client_)
                    client_ended(st, now);
        } else if (si.ssi_signo == SIGTSTP) {
            act(life_.stop(now));
        } else {
            leave(now, si.ssi_signo == SIGHUP);
        }
    }
}

void Gate::on_tmux_output(double now)
{
    char buf[16384];
    ssize_t n;
    while ((n = read(master_, buf, sizeof buf)) > 0)
        out_.from_tmux(std::string_view(buf, static_cast<size_t>(n)), now);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        // Its client has gone: the end comes through SIGCHLD.
        close(master_);
        master_ = -1;
    }
}

void Gate::on_terminal_input(double now)
{
    char buf[4096];
    ssize_t n = read(0, buf, sizeof buf);
    if (n > 0) {
        last_input_ = now;
        keys_.clear();
        cutter_.feed(std::string_view(buf, static_cast<size_t>(n)), keys_);
        take_keys(now);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        leave(now, true); // the terminal hung up: the client goes, the game stays
    }
}

// The keys cut: answers to the output side, the leave key, the rest to the
// pacer, which gives back at once what goes at once. Once the client goes,
// or while a stop gives the terminal back, keys are swallowed.
void Gate::take_keys(double now)
{
    std::string urgent;
    for (const gate::Key &k : keys_) {
        if (k.kind == gate::KeyKind::Answer)
            out_.answered(now);
        else if (k.kind == gate::KeyKind::Leave && life_.takes_keys())
            leave(now, false);
        else if (!o_.watch && life_.takes_keys())
            pacer_.add(k, now, urgent);
    }
    if (!urgent.empty() && master_ >= 0 && write(master_, urgent.data(), urgent.size()) < 0) {
        // tmux has gone: the end comes through SIGCHLD
    }
}

void Gate::on_time(double now)
{
    if (cutter_.partial() && now >= last_input_ + gate::kPartialWait) {
        keys_.clear();
        cutter_.flush(keys_);
        take_keys(now);
    }
    // Keys from the queue, one a frame, while the game has room.
    if (life_.takes_keys() && pacer_.queued() > 0 && now >= pacer_.due()) {
        std::string key;
        if (pacer_.next(now, game_backlog(o_.pane), key) && master_ >= 0 && write(master_, key.data(), key.size()) < 0) {
            // as above
        }
    }
    write_output(now);
    out_.check(now);
    if (out_.take_redraw() && life_.takes_keys())
        kill(client_, SIGWINCH); // tmux takes its terminal's size afresh, and draws it all again

    gate::Facts f;
    f.client_output_open = master_ >= 0;
    f.output_waiting = !out_.pending().empty();
    f.own_waiting = !own_.empty();
    f.answers_owed = out_.owed() > 0;
    f.terminal_gone = terminal_gone_;
    act(life_.look(now, f));
}

// The gate's own bytes first, then the output as the window lets it through
// (none while a stop gives the terminal back).
void Gate::write_output(double now)
{
    if (terminal_gone_) {
        own_.clear();
        return;
    }
    if (!own_.empty()) {
        ssize_t w = write(1, own_.data(), own_.size());
        if (w > 0)
            own_.erase(0, static_cast<size_t>(w));
        else if (w < 0 && errno != EAGAIN && errno != EINTR)
            leave(now, true);
        if (!own_.empty())
            return;
    }
    if (!life_.writes_output())
        return;
    size_t n = out_.writable(now);
    if (n > 0) {
        ssize_t w = write(1, out_.pending().data(), n);
        if (w > 0)
            out_.wrote(static_cast<size_t>(w), now);
        else if (w < 0 && errno != EAGAIN && errno != EINTR)
            leave(now, true);
        if (w < static_cast<ssize_t>(n))
            out_.blocked(now);
    }
    if (!out_.answering())
        out_.set_drained(out_.pending().empty() && (polled_[3].revents & POLLOUT));
}

void Gate::leave(double now, bool hangup)
{
    terminal_gone_ = terminal_gone_ || hangup;
    act(life_.leave(now));
}

void Gate::client_ended(int status, double now)
{
    // Sent away by the gate, it has done what was asked; otherwise its
    // status is the gate's (the game has ended, or the server has gone).
    if (!life_.in<gate::Leaving>())
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    act(life_.client_ended(now));
}

// Does what the lifecycle asks.
void Gate::act(gate::Acts acts)
{
    if (acts & gate::kDetach) // tmux puts its terminal back (main screen, modes, colours) and the client ends
        spawn_tmux(o_, {"detach-client", "-t", inner_name_.c_str()});
    if (acts & (gate::kHangUp | gate::kKill))
        kill(client_, acts & gate::kHangUp ? SIGHUP : SIGKILL);
    if (acts & gate::kClose)
        out_.closing(); // from here on the window lets all that waits through
    if (acts & gate::kPauseRequests)
        out_.pause_requests(true);
    if (acts & gate::kSuspend)
        own_ += out_.suspend();
    if (acts & gate::kStopAndGoOn)
        stop_and_go_on();
    if (acts & gate::kGiveBack)
        out_.give_back();
}

// Stopped by job control: the terminal goes back to the shell as it was
// (its answers read, its modes put back: the phases before this one), and
// comes back raw, its modes set again and the picture whole, on SIGCONT.
void Gate::stop_and_go_on()
{
    own_.clear(); // what a terminal did not take in time
    restore_terminal();
    kill(getpid(), SIGSTOP);
    raw_terminal();
    own_ += out_.resume();
    out_.pause_requests(false);
    kill(client_, SIGWINCH);
}

} // namespace

int main(int argc, char **argv)
{
    const Options o = parse(argc, argv);
    if (!isatty(0) || !isatty(1)) {
        fprintf(stderr, "%s: standard input and output must be a terminal\n", prog);
        return 1;
    }
    Gate g(o);
    g.start();
    return g.run();
}
