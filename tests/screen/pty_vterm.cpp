// The pseudo-terminal harness: fork the program onto a pty, feed libvterm
// everything it writes, and answer questions about the screen.
#include "pty_vterm.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <stdexcept>

// Starts a program on a pseudo-terminal, keeps a libvterm screen of what it writes, and types
// input back to it. The constructor forks twice: a session leader, and under it the program, whose
// state changes come back through a pipe that read_events empties. Output moves when pump runs:
// bytes go through RepExpander into libvterm, whose callbacks set the title and mode fields, and
// libvterm's answers are written back as input. The waits are loops of pump and a condition, so
// the screen queries show the state as of the last pump.
extern char **environ;

// Adds the flag to those already set. The read loops on these descriptors rely on it: they end
// when read has nothing more to give, where a blocking descriptor would hang the test.
static void set_nonblock(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The order matters: terminals and modes are set up first, then the leader and program are forked,
// and libvterm is created last, in the test's process alone. Output written before that waits in
// the terminal until the first pump.
PtyTerm::PtyTerm(const std::vector<std::string> &argv, PtyOptions opts) : cols_(opts.cols), rows_(opts.rows)
{
    struct winsize ws{};
    ws.ws_col = static_cast<unsigned short>(opts.report_cols > 0 ? opts.report_cols : opts.cols);
    ws.ws_row = static_cast<unsigned short>(opts.report_rows > 0 ? opts.report_rows : opts.rows);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0)
        throw std::runtime_error("openpty failed");
    // Recorded before the fork, so that a test can compare the modes the program leaves behind
    // with the ones it was given.
    tcgetattr(slave_, &initial_modes_);
    if (opts.stdin_pty) {
        if (openpty(&in_master_, &in_slave_, nullptr, nullptr, &ws) != 0)
            throw std::runtime_error("openpty failed");
        if (opts.stdin_pty_modes != nullptr) {
            struct termios m;
            tcgetattr(in_slave_, &m);
            opts.stdin_pty_modes(m);
            tcsetattr(in_slave_, TCSANOW, &m);
        }
        // Read back after the caller's change, so the initial record includes it: a program that
        // restores its input's modes must return to these, not to the system's defaults.
        tcgetattr(in_slave_, &initial_in_modes_);
        set_nonblock(in_master_);
    }
    int errp[2], outp[2];
    if (pipe(errp) != 0 || pipe(outp) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<std::string> env;
    // The inherited TERM is dropped so that opts.term alone decides it, and LINES and COLUMNS
    // because curses would take them over the size the terminal reports.
    for (char **e = environ; *e != nullptr; e++) {
        std::string_view kv(*e);
        if (kv.starts_with("TERM=") || kv.starts_with("LINES=") || kv.starts_with("COLUMNS=") ||
            kv.starts_with("ESCDELAY="))
            continue;
        env.emplace_back(kv);
    }
    // With nullptr nothing is added, and as the inherited entry was skipped above, the program
    // sees no TERM at all.
    if (opts.term != nullptr)
        env.push_back(std::string("TERM=") + opts.term);
    for (const auto &e : opts.env)
        env.push_back(e);

    // The program runs as a job under a small session leader that stays
    // behind it, as a shell would, so that its process group is not orphaned
    // and job control (Ctrl-Z) works. The leader reports the program's pid
    // and every change of its state through a pipe.
    int evp[2];
    if (pipe(evp) != 0)
        throw std::runtime_error("pipe failed");
    leader_ = fork();
    if (leader_ < 0)
        throw std::runtime_error("fork failed");
    if (leader_ == 0) {
        close(master_); // only the test holds the terminal's other side
        if (in_master_ >= 0)
            close(in_master_);
        close(evp[0]);
        // Nor another terminal's: a copy held here would keep that one
        // from hanging up when the test closes it.
        int keep[] = {slave_, in_slave_, errp[1], outp[1], evp[1]};
        // Ascending order lets the loop close the gaps between the kept descriptors. With 4, 6, 8
        // and 10 kept and -1 for the unused one, it closes 3, 5, 7 and 9, and the call after the
        // loop closes 11 and up.
        std::sort(std::begin(keep), std::end(keep));
        int from = 3;
        for (int fd : keep) {
            if (fd < 0) // no terminal of its own for standard input
                continue;
            if (fd > from)
                close_range(static_cast<unsigned>(from), static_cast<unsigned>(fd - 1), 0);
            // The maximum keeps the start at 3 or above even if a kept descriptor is lower, so
            // standard input, output and error are not closed here.
            from = std::max(from, fd + 1);
        }
        close_range(static_cast<unsigned>(from), ~0u, 0);
        // A process can take a controlling terminal only as the leader of a session that has none
        // yet, so this must come before TIOCSCTTY.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        ::signal(SIGTTOU, SIG_IGN);
        // As a shell does, the leader passes a hang-up on to its job.
        sigset_t hup;
        sigemptyset(&hup);
        sigaddset(&hup, SIGHUP);
        // Blocked before the fork, so that no hang-up can end the leader before it reads the
        // signal through signalfd. The child inherits the mask and has to unblock it, since a
        // blocked signal stays blocked across execve.
        sigprocmask(SIG_BLOCK, &hup, nullptr);
        pid_t child = fork();
        if (child == 0) {
            // Parent and child both make this call, so the program's process group exists
            // whichever of them runs first.
            setpgid(0, 0);
            // The child is in a background group at this point, and the call would stop it with
            // SIGTTOU; the ignore inherited from the leader prevents that. The default action is
            // put back only afterwards.
            tcsetpgrp(slave_, getpid());
            sigprocmask(SIG_UNBLOCK, &hup, nullptr);
            ::signal(SIGHUP, opts.ignore_sighup ? SIG_IGN : SIG_DFL);
            ::signal(SIGTTOU, SIG_DFL);
            // stdin_null wins over stdin_pty when both are set.
            int in = opts.stdin_null ? open("/dev/null", O_RDONLY) : opts.stdin_pty ? in_slave_ : slave_;
            dup2(in, 0);
            dup2(opts.stdout_pipe ? outp[1] : slave_, 1);
            dup2(errp[1], 2);
            // The terminal and pipe ends now live on as descriptors 0 to 2; the originals must not
            // leak into the program, or the leader's report pipe would be open there too.
            closefrom(3);
            std::vector<char *> args, envp;
            for (const auto &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            for (auto &e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            // No search of PATH takes place: args[0] has to be a path to the program.
            execve(args[0], args.data(), envp.data());
            // Reached only when execve fails; the test then sees exit status 127, as from a shell.
            // _exit skips the exit handlers and buffered output copied from the test's process.
            _exit(127);
        }
        setpgid(child, child);
        // The pid is the first message on the pipe, ahead of any status; the constructor reads it
        // before anything else.
        if (write(evp[1], &child, sizeof child) != sizeof child)
            _exit(1);
        // Report each change of the child's state; pass a hang-up on.
        int sfd = signalfd(-1, &hup, 0);
        ::signal(SIGCHLD, SIG_DFL);
        int st;
        for (;;) {
            struct pollfd p{sfd, POLLIN, 0};
            // WUNTRACED and WCONTINUED make stops and continues show up as well as the end.
            // WNOHANG returns 0 when nothing has changed, which leaves time to look for a hang-up.
            pid_t w = waitpid(child, &st, WUNTRACED | WCONTINUED | WNOHANG);
            if (w == 0) {
                // Sleeps up to 5 ms between looks at the child, so a change of state is noticed
                // about that late, while a hang-up wakes the leader at once.
                if (poll(&p, 1, 5) == 1) {
                    struct signalfd_siginfo si;
                    if (read(sfd, &si, sizeof si) == sizeof si)
                        kill(child, SIGHUP);
                }
                continue;
            }
            if (w != child)
                break;
            if (write(evp[1], &st, sizeof st) != sizeof st)
                _exit(1);
            // After an end there is nothing more to report. The leader has reaped the program by
            // now, and its own exit is collected by the destructor.
            if (WIFEXITED(st) || WIFSIGNALED(st))
                _exit(0);
        }
        _exit(1);
    }
    // With the test's copy of the write end closed, a leader that dies early gives end of file on
    // the next read instead of blocking it forever.
    close(evp[1]);
    events_ = evp[0];
    if (read(events_, &pid_, sizeof pid_) != sizeof pid_)
        throw std::runtime_error("the program did not start");
    // Only after the pid has arrived: that read has to block, while read_events must stop when no
    // report is waiting.
    set_nonblock(events_);
    close(errp[1]);
    close(outp[1]);
    err_pipe_ = errp[0];
    out_pipe_ = outp[0];
    set_nonblock(master_);
    set_nonblock(err_pipe_);
    set_nonblock(out_pipe_);

    vt_ = vterm_new(opts.rows, opts.cols);
    vterm_set_utf8(vt_, opts.utf8 ? 1 : 0);
    vs_ = vterm_obtain_screen(vt_);
    // Static because libvterm keeps the pointer to this table rather than a copy, and uses it for
    // as long as the terminal lives.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = [](VTermProp prop, VTermValue *val, void *user) {
            auto *t = static_cast<PtyTerm *>(user);
            if (prop == VTERM_PROP_TITLE && val->string != nullptr)
                t->title_ = val->string;
            else if (prop == VTERM_PROP_ALTSCREEN)
                t->alt_screen_ = val->boolean;
            else if (prop == VTERM_PROP_CURSORVISIBLE)
                t->cursor_visible_ = val->boolean;
            else if (prop == VTERM_PROP_MOUSE)
                t->mouse_ = val->number;
            return 1;
        };
        return c;
    }();
    vterm_screen_set_callbacks(vs_, &callbacks, this);
    // Without this libvterm keeps no alternate screen, and a program switching to one would draw
    // over the main screen.
    vterm_screen_enable_altscreen(vs_, 1);
    vterm_screen_reset(vs_, 1);
    answering_ = opts.answers;
    if (opts.answers)
        vterm_output_set_callback(vt_, on_output, this);
    read_rate_ = opts.read_rate;
}

// Only collects the answer, because libvterm calls this in the middle of vterm_input_write; pump
// writes it to the terminal afterwards.
void PtyTerm::on_output(const char *s, size_t len, void *user)
{
    static_cast<PtyTerm *>(user)->answers_.append(s, len);
}

PtyTerm::~PtyTerm()
{
    // The kill comes before the wait below: the leader exits only once the program has ended, so
    // waiting on a live program would block.
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        kill(pid_, SIGCONT);
    }
    if (leader_ > 0)
        waitpid(leader_, nullptr, 0);
    for (int fd : {master_, slave_, in_master_, in_slave_, err_pipe_, out_pipe_, events_})
        if (fd >= 0)
            close(fd);
    if (vt_ != nullptr)
        vterm_free(vt_);
}

// A partial write advances done and the rest is retried. The deadline is looked at only when a
// write takes nothing, so progress is never cut short. The keys go to standard input's own
// terminal if there is one.
bool PtyTerm::send(std::string_view bytes, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(in_master_ >= 0 ? in_master_ : master_, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (std::chrono::steady_clock::now() > deadline)
            return false; // the program reads no more input
        else
            pump(5); // the program's output may be what holds the terminal up
    }
    return true;
}

// Called on every full pump, so a program that writes much to a pipe does not fill it and block.
// The text accumulates and is not cleared.
void PtyTerm::drain_pipes()
{
    char buf[4096];
    ssize_t n;
    while ((n = read(err_pipe_, buf, sizeof buf)) > 0)
        err_.append(buf, static_cast<size_t>(n));
    while ((n = read(out_pipe_, buf, sizeof buf)) > 0)
        out_.append(buf, static_cast<size_t>(n));
}

// libvterm 0.1.4 does not know REP (CSI n b, repeat the last graphic
// character n times), which ncurses uses on xterm for runs of one character.
// The harness expands it before the bytes reach libvterm; everything else
// passes through unchanged.
void RepExpander::feed(const char *data, size_t n, std::string &out)
{
    for (size_t i = 0; i < n; i++) {
        auto b = static_cast<unsigned char>(data[i]);
        switch (state_) {
        case State::Text:
            if (b == 0x1b) {
                state_ = State::Esc;
                pending_.assign(1, static_cast<char>(b));
                continue;
            }
            // A continuation byte extends the character begun before it, so a repeat copies the
            // whole UTF-8 sequence. Control bytes match neither branch and leave the last
            // character as it was.
            if (b >= 0x80 && b < 0xc0 && !last_.empty()) // the rest of a UTF-8 character
                last_ += static_cast<char>(b);
            else if ((b >= 0x20 && b < 0x7f) || b >= 0xa0)
                last_.assign(1, static_cast<char>(b));
            out += static_cast<char>(b);
            break;
        case State::Esc:
            pending_ += static_cast<char>(b);
            if (b == '[') {
                state_ = State::Csi;
            } else if (b == ']') {
                state_ = State::Osc;
            } else if (b >= 0x20 && b <= 0x2f) {
                state_ = State::EscIntermediate;
            } else {
                out += pending_;
                state_ = State::Text;
            }
            break;
        case State::EscIntermediate:
            pending_ += static_cast<char>(b);
            if (b >= 0x30) {
                out += pending_;
                state_ = State::Text;
            }
            break;
        case State::Csi:
            pending_ += static_cast<char>(b);
            if (b >= 0x40 && b <= 0x7e) { // the final byte
                if (b == 'b' && !last_.empty()) {
                    // Skips the ESC and the bracket; atoi stops at the final b. A missing or zero
                    // count gives 0, which the loop takes as 1.
                    int count = std::atoi(pending_.c_str() + 2);
                    for (int k = 0; k < (count < 1 ? 1 : count); k++)
                        out += last_;
                } else {
                    out += pending_;
                }
                state_ = State::Text;
            }
            break;
        case State::Osc: // a string (a title): passed on whole, its text is no graphic character
            pending_ += static_cast<char>(b);
            // Ends on BEL or on ESC followed by a backslash. The index is in range because
            // pending_ already starts with ESC and the closing bracket.
            if (b == 0x07 || (b == '\\' && pending_[pending_.size() - 2] == 0x1b)) {
                out += pending_;
                state_ = State::Text;
            }
            break;
        }
    }
}

// The count returned is of bytes as the program wrote them, before repeats are expanded. After
// hangup there is no terminal to read and it returns 0 at once.
size_t PtyTerm::pump(int timeout_ms, std::string *raw)
{
    size_t got = 0;
    if (master_ < 0)
        return 0;
    struct pollfd p{master_, POLLIN, 0};
    size_t room = ~size_t{0};
    if (read_rate_ > 0) { // a slow link: no more than its rate, in small pieces
        double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        if (read_last_ < 0)
            read_last_ = now;
        // The allowance grows with the time passed but is capped at a fiftieth of a second's
        // worth, so a pause cannot build up a burst. At 1000 bytes a second the cap is 20 bytes,
        // however long the gap.
        read_tokens_ = std::min(read_tokens_ + (now - read_last_) * read_rate_, read_rate_ / 50.0);
        read_last_ = now;
        if (read_tokens_ < 1) {
            poll(nullptr, 0, std::min(timeout_ms, 5));
            drain_pipes();
            return 0;
        }
        room = static_cast<size_t>(read_tokens_);
    }
    if (poll(&p, 1, timeout_ms) > 0) {
        char buf[8192];
        ssize_t n;
        while (room > 0 && (n = read(master_, buf, std::min(sizeof buf, room))) > 0) {
            if (read_rate_ > 0) {
                room -= static_cast<size_t>(n);
                read_tokens_ -= static_cast<double>(n);
            }
            if (raw != nullptr)
                raw->append(buf, static_cast<size_t>(n));
            std::string expanded;
            rep_.feed(buf, static_cast<size_t>(n), expanded);
            vterm_input_write(vt_, expanded.data(), expanded.size());
            got += static_cast<size_t>(n);
        }
    }
    if (!answers_.empty()) { // the answers go back as typed input
        // A short write leaves the remainder in answers_ for the next pump.
        ssize_t n = write(in_master_ >= 0 ? in_master_ : master_, answers_.data(), answers_.size());
        if (n > 0)
            answers_.erase(0, static_cast<size_t>(n));
    }
    total_bytes_ += got;
    drain_pipes();
    return got;
}

// The condition is tested after a pump and before the deadline, so it gets at least one look even
// with zero seconds, and what arrived in the last pause still counts.
bool PtyTerm::wait_for(const std::function<bool()> &pred, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        pump(0);
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pump(10);
    }
}

bool PtyTerm::wait_text(int col, int row, std::string_view want, double seconds)
{
    // The length in bytes serves as the number of columns, which fits text of one byte a cell.
    // Text reaching past the right edge is cut by text() and cannot match.
    return wait_for([&] { return text(col, row, static_cast<int>(want.size())) == want; }, seconds);
}

void PtyTerm::read_events()
{
    int st;
    // Reports are applied in order, so a stop followed by a continue leaves stopped_ false.
    while (read(events_, &st, sizeof st) == sizeof st) {
        if (WIFEXITED(st) || WIFSIGNALED(st)) {
            ended_ = true;
            status_ = st;
        } else if (WIFSTOPPED(st)) {
            stopped_ = true;
        } else if (WIFCONTINUED(st)) {
            stopped_ = false;
        }
    }
}

bool PtyTerm::running()
{
    read_events();
    return !ended_;
}

bool PtyTerm::wait_stopped(double seconds)
{
    return wait_for([&] {
        read_events();
        return stopped_;
    }, seconds);
}

bool PtyTerm::wait_exit(int *status, double seconds)
{
    bool ended = wait_for([&] { return !running(); }, seconds);
    // Once more after the end is seen, to pick up output the program wrote just before exiting. On
    // a timeout *status is left untouched.
    pump(0);
    if (ended && status != nullptr)
        *status = status_;
    return ended;
}

Cell PtyTerm::cell(int col, int row) const
{
    VTermScreenCell c;
    vterm_screen_get_cell(vs_, VTermPos{row, col}, &c);
    Cell out;
    // The right half of a wide character holds (uint32_t)-1: read as empty.
    out.right_half = c.chars[0] == static_cast<uint32_t>(-1);
    // A cell may hold several code points, such as a letter with combining marks, and all are
    // appended. The bound also ends the loop at the marker of a right half.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0 && c.chars[i] <= 0x10ffff; i++) {
        uint32_t ch = c.chars[i];
        if (ch < 0x80) {
            out.ch += static_cast<char>(ch);
        } else { // as UTF-8, for the rare non-ASCII cell
            char buf[4];
            int n = ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
            // The lead byte carries the length mark and the top bits, each later byte six bits
            // more. For 0xe9, n is 2: 0xc0 | 3 gives 0xc3, then 0x80 | 0x29 gives 0xa9.
            buf[0] = static_cast<char>((n == 2 ? 0xc0 : n == 3 ? 0xe0 : 0xf0) | (ch >> (6 * (n - 1))));
            for (int k = 1; k < n; k++)
                buf[k] = static_cast<char>(0x80 | ((ch >> (6 * (n - 1 - k))) & 0x3f));
            out.ch.append(buf, static_cast<size_t>(n));
        }
    }
    // A direct RGB colour has no palette index and reads as -2, apart from the default's -1.
    out.fg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg) ? -1 : (VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -2);
    out.bg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg) ? -1 : (VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -2);
    out.bold = c.attrs.bold;
    out.reverse = c.attrs.reverse;
    return out;
}

std::string PtyTerm::text(int col, int row, int len) const
{
    std::string s;
    for (int c = col; c < col + len && c < cols_; c++) {
        std::string ch = cell(c, row).ch;
        // An empty cell counts as one blank so that columns keep their places; the right half of a
        // wide character does too.
        s += ch.empty() ? " " : ch;
    }
    return s;
}

std::string PtyTerm::row_text(int row) const { return text(0, row, cols_); }

std::string PtyTerm::screen() const
{
    std::string s;
    for (int r = 0; r < rows_; r++)
        s += row_text(r) + "\n";
    return s;
}

void PtyTerm::cursor(int *col, int *row) const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    *col = pos.col;
    *row = pos.row;
}

int PtyTerm::input_backlog() const
{
    int n = 0;
    ioctl(slave_, FIONREAD, &n);
    return n;
}

std::string PtyTerm::take_input()
{
    struct termios was{}, now{};
    tcgetattr(slave_, &was);
    now = was;
    // Outside canonical mode an unfinished line becomes readable, and with VMIN and VTIME at 0 a
    // read returns at once when nothing is left, though slave_ itself is blocking.
    now.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    now.c_cc[VMIN] = 0;
    now.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &now);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(slave_, buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    tcsetattr(slave_, TCSANOW, &was);
    return got;
}

struct termios PtyTerm::modes() const
{
    // Works after the program has ended too, because the test keeps its own slave side open.
    struct termios t{};
    tcgetattr(slave_, &t);
    return t;
}

struct termios PtyTerm::stdin_modes() const
{
    struct termios t{};
    tcgetattr(in_slave_, &t);
    return t;
}

void PtyTerm::resize(int cols, int rows)
{
    struct winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    cols_ = cols;
    rows_ = rows;
    // Before the ioctl, so that the redraw the program makes on SIGWINCH lands on a screen already
    // of the new size.
    vterm_set_size(vt_, rows, cols);
    ioctl(master_, TIOCSWINSZ, &ws); // the kernel sends SIGWINCH to the program
}

void PtyTerm::report_size(int cols, int rows)
{
    struct winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
}

bool PtyTerm::cursor_keys_application() const
{
    // The Up key as this terminal would send it now, caught apart from its
    // answers and from its own output buffer.
    std::string sent;
    vterm_output_set_callback(vt_, [](const char *s, size_t len, void *user) {
        static_cast<std::string *>(user)->append(s, len);
    }, &sent);
    vterm_keyboard_key(vt_, VTERM_KEY_UP, VTERM_MOD_NONE);
    // The callback must be put back before returning, or libvterm would go on writing to the local
    // string above.
    if (answering_)
        vterm_output_set_callback(vt_, on_output, const_cast<PtyTerm *>(this));
    else
        vterm_output_set_callback(vt_, nullptr, nullptr);
    return sent == "\x1bOA";
}

void PtyTerm::hangup()
{
    // With both sides closed in the test, the kernel hangs the terminal up and signals the leader,
    // which passes it on. The -1 values stop pump and the destructor from using the closed
    // descriptors; events_ stays open, so wait_exit still works.
    close(slave_);
    slave_ = -1;
    close(master_);
    master_ = -1;
}

// Goes to the program alone, not to its process group.
void PtyTerm::signal(int sig) { kill(pid_, sig); }

std::string PtyTerm::stderr_text()
{
    drain_pipes();
    return err_;
}

std::string PtyTerm::stdout_text()
{
    drain_pipes();
    return out_;
}

bool same_modes(const struct termios &a, const struct termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
