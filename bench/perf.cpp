// perf: measures the real game as a user's 80 x 25 terminal sees it. It runs
// build/vorkanz on a pseudo-terminal, feeds it keys on a schedule,
// timestamps every chunk of output and every key, and prints a table:
// frame rate and intervals, key-to-screen latency, bytes per frame against
// the least a terminal could be sent, the key backlog, start-up and memory.
//
//   perf [--quick] [--minutes N] [--party path/to/vorkanz-party [--slow-guest CMD] [--attacks]] path/to/vorkanz
//
// With --party the game is measured as a client of a party sees it: the
// terminal is attached to a party (started on a socket of its own, ended at
// the end) that runs the game beside the script, through the party's gate.
// A table comes first that sets the gate against a plain tmux client of the
// same party (the party as it was without a gate) and against the game run
// directly, all in one run: key to screen, what the gate costs, the tmux
// server's memory while a client stops reading, and how far behind a client
// on a link of 8000 B/s is. --slow-guest adds that lag for a guest that
// comes in by the shell command CMD (an ssh login to the party's account,
// say), its terminal reading 8000 B/s, once answering the gate's status
// requests and once silent. --attacks measures instead, in one run, the
// host's key to screen while another client of the party sends long escape
// strings (OSC, DCS, APC, CSI) 25 times a second, and with that client quiet.
//
// Output that arrives with less than 4 ms between its chunks counts as one
// burst: one frame's refresh.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "conio_version.h"
#include "pty_vterm.h"

namespace {

using Wall = std::chrono::system_clock; // frames follow the wall clock's seconds
using Mono = std::chrono::steady_clock;

double wall_now() { return std::chrono::duration<double>(Wall::now().time_since_epoch()).count(); }
double ms_since(Mono::time_point t0) { return std::chrono::duration<double, std::milli>(Mono::now() - t0).count(); }

struct Attr {
    int fg = -1, bg = -1;
    bool bold = false;
    bool operator==(const Attr &) const = default;
};

struct Snapshot {
    std::array<std::string, 80 * 25> ch;
    std::array<Attr, 80 * 25> attr;
};

Snapshot snapshot(const PtyTerm &t)
{
    Snapshot s;
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++) {
            Cell cell = t.cell(c, r);
            s.ch[r * 80 + c] = cell.ch.empty() ? " " : cell.ch;
            s.attr[r * 80 + c] = Attr{cell.fg, cell.bg, cell.bold};
        }
    return s;
}

// The shortest SGR sequence that takes the pen from one attribute to another:
// ESC [ params m, the params separated by ';'. Each colour here is 0..7 or
// the default, so each colour parameter ("3x", "39", "4x", "49") is two long.
size_t sgr_length(const Attr &from, const Attr &to)
{
    if (from == to)
        return 0;
    std::vector<size_t> params;
    Attr base = from;
    if (from.bold && !to.bold) { // only a reset turns bold off
        params.push_back(1);
        base = Attr{};
    }
    if (to.bold && !base.bold)
        params.push_back(1);
    if (to.fg != base.fg)
        params.push_back(2);
    if (to.bg != base.bg)
        params.push_back(2);
    size_t n = 3;
    for (size_t i = 0; i < params.size(); i++)
        n += params[i] + (i > 0);
    return n;
}

size_t cup_length(int row, int col)
{
    if (row == 0 && col == 0)
        return 3; // ESC [ H
    return 4 + std::to_string(row + 1).size() + std::to_string(col + 1).size();
}

// The least output that turns screen a into screen b: per run of changed
// cells in a row one cursor position, the shortest colour change wherever
// the attribute changes, and one byte a cell. The pen carries over.
size_t floor_bytes(const Snapshot &a, const Snapshot &b, Attr &pen)
{
    size_t n = 0;
    for (int r = 0; r < 25; r++) {
        int c = 0;
        while (c < 80) {
            int i = r * 80 + c;
            if (a.ch[i] == b.ch[i] && a.attr[i] == b.attr[i]) {
                c++;
                continue;
            }
            n += cup_length(r, c);
            while (c < 80 && !(a.ch[r * 80 + c] == b.ch[r * 80 + c] && a.attr[r * 80 + c] == b.attr[r * 80 + c])) {
                n += sgr_length(pen, b.attr[r * 80 + c]);
                pen = b.attr[r * 80 + c];
                n += 1;
                c++;
            }
        }
    }
    return n;
}

struct Burst {
    double start;   // wall-clock seconds
    double end;
    size_t bytes;
    size_t floor;
    size_t closing; // bytes of the attribute reset curses ends every refresh with
};

// ncurses ends each refresh by putting the terminal's pen back to normal:
// sgr0, the original pair, and pair 0's white on black (xterm's strings).
constexpr const char closing_reset[] = "\x1b(B\x1b[m\x1b[39;49m\x1b[37m\x1b[40m";

// Reads the program's output for a while, cut into bursts, calling tick
// (with the seconds since the start of the recording) about every ms.
class Recorder {
public:
    explicit Recorder(PtyTerm &t) : t_(t), prev_(snapshot(t)) {}

    std::vector<Burst> record(double seconds, const std::function<void(double)> &tick = nullptr)
    {
        std::vector<Burst> out;
        auto t0 = Mono::now();
        bool open = false;
        Burst b{};
        double last = 0;
        while (ms_since(t0) < seconds * 1000) {
            if (tick)
                tick(ms_since(t0) / 1000);
            size_t n = t_.pump(1, &raw_);
            double now = wall_now();
            if (n > 0) {
                if (!open) {
                    b = Burst{now, now, 0, 0, 0};
                    open = true;
                }
                b.bytes += n;
                b.end = last = now;
            } else if (open && now - last > 0.004) {
                close(b);
                out.push_back(b);
                open = false;
            }
        }
        if (open) {
            close(b);
            out.push_back(b);
        }
        return out;
    }

private:
    void close(Burst &b)
    {
        std::string_view tail(closing_reset);
        if (raw_.size() >= tail.size() && raw_.compare(raw_.size() - tail.size(), tail.size(), tail) == 0)
            b.closing = tail.size();
        raw_.clear();
        Snapshot now = snapshot(t_);
        b.floor = floor_bytes(prev_, now, pen_);
        prev_ = std::move(now);
    }
    PtyTerm &t_;
    Snapshot prev_;
    Attr pen_;
    std::string raw_; // the open burst's bytes
};

struct Stats {
    double median, p90, p99, max, mean;
    size_t n;
};

Stats stats(std::vector<double> v)
{
    if (v.empty())
        return {0, 0, 0, 0, 0, 0};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[static_cast<size_t>(std::lround(q * static_cast<double>(v.size() - 1)))]; };
    double sum = 0;
    for (double x : v)
        sum += x;
    return {at(0.5), at(0.9), at(0.99), v.back(), sum / static_cast<double>(v.size()), v.size()};
}

void row(const char *figure, const Stats &s, const char *unit, const char *target, const char *window)
{
    printf("| %-34s | %8.2f | %8.2f / %-8.2f | %8.2f | %8.2f | %-5s | %-26s | %s |\n", figure, s.median, s.p90, s.p99,
           s.max, s.mean, unit, target, window);
}

long status_kb(pid_t pid, const char *field)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field) + 1);
    return -1;
}

bool wait_title(PtyTerm &t)
{
    return t.wait_for([&] {
        return t.text(28, 9, 6) == "v" CONIO_VERSION_STRING && t.text(62, 23, 13) == "plr 8:v b n m" &&
               t.row_text(1).find('#') != std::string::npos;
    }, 10);
}

// The leftmost block column of strip 0's grid, or -1.
int piece_column(const PtyTerm &t)
{
    for (int c = 0; c < 9; c++)
        for (int r = 0; r < 21; r++) {
            Cell cell = t.cell(c, r);
            if (cell.bg > 0 && (cell.ch.empty() || cell.ch == " "))
                return c;
        }
    return -1;
}

// The game's process id in the party on the socket, from tmux.
pid_t party_game(const std::string &sock)
{
    std::string cmd = "tmux -S '" + sock + "' -f /dev/null display-message -p -t =vorkanz: '#{pane_pid}'";
    FILE *p = popen(cmd.c_str(), "r");
    int pid = -1;
    if (p != nullptr) {
        if (fscanf(p, "%d", &pid) != 1)
            pid = -1;
        pclose(p);
    }
    return pid;
}

// Processor time of a process so far, in seconds.
double cpu_seconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(f, stat);
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos)
        return 0;
    std::istringstream in(stat.substr(paren + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; i++) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool on_title(const PtyTerm &t) { return t.text(28, 9, 6) == "v" CONIO_VERSION_STRING; }
bool on_hall_of_fame(const PtyTerm &t) { return t.text(30, 2, 19) == "Zelkon Hall of Fame"; }

// Pumps every terminal but the one given (which may be none).
void pump_others(const std::vector<PtyTerm *> &all, const PtyTerm *but)
{
    for (PtyTerm *o : all)
        if (o != but)
            o->pump(0);
}

// Key to screen on the title of one terminal: 'h' until the title goes,
// then keys until it is back. tick, if given, runs as the others are pumped.
double title_press(PtyTerm &t, const std::vector<PtyTerm *> &all, std::mt19937 &rng,
                   const std::function<void()> &tick = {})
{
    auto others = [&](const PtyTerm *but) {
        if (tick)
            tick();
        pump_others(all, but);
    };
    auto pause = Mono::now();
    double wait = static_cast<double>(rng() % 21000) / 1000 + 30;
    while (ms_since(pause) < wait) { // any phase of the frame
        others(nullptr);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    auto sent = Mono::now();
    t.send("h");
    if (!t.wait_for([&] { others(&t); return !on_title(t); }, 5))
        return -1;
    double ms = ms_since(sent);
    t.wait_for([&] {
        others(&t);
        if (on_hall_of_fame(t)) {
            t.send("x");
            t.pump(30);
        }
        return on_title(t);
    }, 10);
    return ms;
}

// The tmux server's resident size grows by this much an hour (kB) while a
// client of the party reads nothing for the given seconds.
double stalled_growth(PtyTerm &keep, const std::vector<std::string> &argv, pid_t server, double seconds)
{
    PtyTerm s(argv);
    if (!s.wait_for([&] { keep.pump(0); return on_title(s); }, 10))
        return -1;
    long before = status_kb(server, "VmRSS:");
    auto t0 = Mono::now();
    while (ms_since(t0) < seconds * 1000)
        keep.pump(5);
    long after = status_kb(server, "VmRSS:");
    return static_cast<double>(after - before) * 3600 / seconds;
}

// How long after the host's key a client on a link of 8000 B/s sees the
// screen change, at worst over a few changes; -1 beyond 30 s.
double slow_lag(PtyTerm &host, const std::vector<std::string> &argv, bool answers,
                const std::vector<std::string> &env = {})
{
    PtyOptions o;
    o.env = env;
    o.read_rate = 8000;
    o.answers = answers;
    PtyTerm s(argv, o);
    auto both = [&](double secs) {
        auto t0 = Mono::now();
        while (ms_since(t0) < secs * 1000) {
            host.pump(2);
            s.pump(0);
        }
    };
    if (!s.wait_for([&] { host.pump(0); return on_title(s); }, 30))
        return -1;
    both(3);
    double worst = 0;
    for (int i = 0; i < 3; i++) {
        auto t0 = Mono::now();
        host.send("h");
        if (!s.wait_for([&] { host.pump(0); return on_hall_of_fame(s); }, 30))
            return -1;
        worst = std::max(worst, ms_since(t0) / 1000);
        both(0.5);
        t0 = Mono::now();
        host.send("x");
        if (!s.wait_for([&] { host.pump(0); return on_title(s); }, 30))
            return -1;
        worst = std::max(worst, ms_since(t0) / 1000);
        both(1);
    }
    return worst;
}

// The party's table: the gate against a plain tmux client and the game run
// directly, in one run. host is the party's first client, through the gate.
void party_table(PtyTerm &host, const char *bin, const char *party, const std::string &sock, bool quick,
                 const char *slow_guest)
{
    std::mt19937 rng(11);
    const int samples = quick ? 5 : 30;
    std::string tmux = "tmux";
    for (std::istringstream path(getenv("PATH") != nullptr ? getenv("PATH") : ""); std::getline(path, tmux, ':');)
        if (access((tmux += "/tmux").c_str(), X_OK) == 0)
            break;
    const std::vector<std::string> plain_argv = {tmux, "-S", sock, "-f", "/dev/null", "attach-session", "-t",
                                                 "=vorkanz"};
    PtyOptions party_opts;
    party_opts.env = {"VORKANZ_PARTY_SOCKET=" + sock};
    std::vector<std::string> join_argv = {party, "join"};
    const pid_t server = std::atoi([&] {
        std::string cmd = "tmux -S '" + sock + "' -f /dev/null display-message -p '#{pid}'";
        FILE *p = popen(cmd.c_str(), "r");
        char buf[32] = "";
        if (p != nullptr) {
            if (fgets(buf, sizeof buf, p) == nullptr)
                buf[0] = 0;
            pclose(p);
        }
        return std::string(buf);
    }().c_str());

    std::vector<double> direct_ms, plain_ms, gate_ms;
    double gate_cpu = 0, gate_wall = 0;
    long gate_rss = 0, gate_hwm = 0;
    size_t plain_bytes = 0;
    double plain_window = 0;
    {
        PtyTerm direct({bin});
        PtyTerm plain(plain_argv);
        PtyTerm gated({party, "join"}, party_opts);
        std::vector<PtyTerm *> all = {&host, &direct, &plain, &gated};
        for (PtyTerm *t : {&direct, &plain, &gated})
            if (!t->wait_for([&] { pump_others(all, t); return on_title(*t); }, 10)) {
                fprintf(stderr, "perf: a client did not show the title\n");
                return;
            }
        const double cpu0 = cpu_seconds(gated.pid());
        auto t0 = Mono::now();
        const size_t b0 = plain.bytes();
        for (int i = 0; i < samples; i++) {
            direct_ms.push_back(title_press(direct, all, rng));
            plain_ms.push_back(title_press(plain, all, rng));
            gate_ms.push_back(title_press(gated, all, rng));
        }
        gate_wall = ms_since(t0) / 1000;
        gate_cpu = cpu_seconds(gated.pid()) - cpu0;
        plain_bytes = plain.bytes() - b0;
        plain_window = gate_wall;
        gate_rss = status_kb(gated.pid(), "VmRSS:");
        gate_hwm = status_kb(gated.pid(), "VmHWM:");
        direct.send("q");
        direct.wait_exit(nullptr, 5);
    }
    const double stall = quick ? 5 : 60;
    double growth_plain = stalled_growth(host, plain_argv, server, stall);
    std::vector<std::string> gate_argv = {"/usr/bin/env", "VORKANZ_PARTY_SOCKET=" + sock, party, "join"};
    double growth_gate = stalled_growth(host, gate_argv, server, stall);
    double lag_gate = slow_lag(host, gate_argv, true);
    double lag_silent = slow_lag(host, gate_argv, false);
    double lag_plain = slow_lag(host, plain_argv, true);
    double lag_guest = -2, lag_guest_silent = -2;
    if (slow_guest != nullptr) {
        // The command finds the party's socket in VORKANZ_PARTY_SOCKET.
        lag_guest = slow_lag(host, {"/bin/sh", "-c", slow_guest}, true, party_opts.env);
        lag_guest_silent = slow_lag(host, {"/bin/sh", "-c", slow_guest}, false, party_opts.env);
    }

    printf("perf --party: the gate against a plain tmux client of the same party and the game run directly\n\n");
    printf("| %-44s | %8s | %8s | %8s | %8s | %-5s |\n", "figure", "median", "p90", "max", "mean", "unit");
    printf("|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(10, '-').c_str(),
           std::string(10, '-').c_str(), std::string(10, '-').c_str(), std::string(10, '-').c_str(),
           std::string(7, '-').c_str());
    auto line = [](const char *name, const std::vector<double> &v) {
        Stats s = stats(v);
        printf("| %-44s | %8.2f | %8.2f | %8.2f | %8.2f | ms    |\n", name, s.median, s.p90, s.max, s.mean);
    };
    line("key to screen, title: the game directly", direct_ms);
    line("key to screen, title: plain tmux client", plain_ms);
    line("key to screen, title: through the gate", gate_ms);
    printf("| %-44s | %8.2f | %8s | %8s | %8s | %-5s |\n", "gate's processor time, title and presses",
           100 * gate_cpu / gate_wall, "", "", "", "%");
    printf("| %-44s | %8ld | %8ld | %8s | %8s | %-5s |\n", "gate's resident size: now, peak", gate_rss, gate_hwm, "",
           "", "kB");
    printf("| %-44s | %8.0f | %8s | %8s | %8s | %-5s |\n", "output to one client, title and presses",
           static_cast<double>(plain_bytes) / plain_window, "", "", "", "B/s");
    printf("| %-44s | %8.0f | %8s | %8s | %8s | %-5s |\n", "server growth, a plain client not reading", growth_plain,
           "", "", "", "kB/h");
    printf("| %-44s | %8.0f | %8s | %8s | %8s | %-5s |\n", "server growth, a gate's client not reading", growth_gate,
           "", "", "", "kB/h");
    auto lag = [](const char *name, double v) {
        if (v < 0)
            printf("| %-44s | %8s | %8s | %8s | %8s | %-5s |\n", name, "> 30", "", "", "", "s");
        else
            printf("| %-44s | %8.2f | %8s | %8s | %8s | %-5s |\n", name, v, "", "", "", "s");
    };
    lag("8000 B/s, worst lag: gate, terminal answers", lag_gate);
    lag("8000 B/s, worst lag: gate, terminal silent", lag_silent);
    lag("8000 B/s, worst lag: plain tmux client", lag_plain);
    if (slow_guest != nullptr) {
        lag("8000 B/s, worst lag: slow guest, answers", lag_guest);
        lag("8000 B/s, worst lag: slow guest, silent", lag_guest_silent);
        printf("\n(slow guest: %s)\n", slow_guest);
    }
    printf("\n(stalled clients: %.0f s each; key presses: %d a client)\n\n", stall, samples);
}

// The host's key to screen while another client of the party sends a long
// escape string 25 times a second, for each kind of string, and with that
// client quiet; all in one run.
void attack_table(PtyTerm &host, const char *party, const std::string &sock, bool quick)
{
    const std::string fill(56, 'x');
    const std::pair<const char *, std::string> kinds[] = {
        {"none (the other client quiet)", ""},
        {"OSC ended by BEL, 63 B", "\x1b]0;" + fill + "\x07"},
        {"OSC ended by ST, 64 B", "\x1b]2;" + fill + "\x1b\\"},
        {"DCS wrapping an OSC 52, 58 B", "\x1bPtmux;\x1b\x1b]52;c;" + std::string(40, 'Q') + "\x07\x1b\\"},
        {"APC, 61 B", "\x1b_G" + fill + "\x1b\\"},
        {"CSI of 41 parameter bytes", "\x1b[" + std::string(20, '1') + ";" + std::string(20, '2') + "z"},
    };
    PtyOptions party_opts;
    party_opts.env = {"VORKANZ_PARTY_SOCKET=" + sock};
    PtyTerm guest({party, "join"}, party_opts);
    std::vector<PtyTerm *> all = {&host, &guest};
    if (!guest.wait_for([&] { host.pump(0); return on_title(guest); }, 10)) {
        fprintf(stderr, "perf: the other client did not show the title\n");
        return;
    }
    std::mt19937 rng(13);
    const int samples = quick ? 5 : 20;
    printf("perf --attacks: the host's key to screen on the title while another client sends a string 25 a second\n\n");
    printf("| %-44s | %8s | %8s | %8s | %8s | %-5s |\n", "the other client sends", "median", "p90", "max", "mean", "unit");
    printf("|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(10, '-').c_str(),
           std::string(10, '-').c_str(), std::string(10, '-').c_str(), std::string(10, '-').c_str(),
           std::string(7, '-').c_str());
    for (const auto &[name, bytes] : kinds) {
        auto last = Mono::now();
        auto tick = [&, bytes = std::cref(bytes)] {
            if (!bytes.get().empty() && ms_since(last) >= 40) {
                guest.send(bytes.get());
                last = Mono::now();
            }
        };
        std::vector<double> ms;
        for (int i = 0; i < samples; i++)
            ms.push_back(title_press(host, all, rng, tick));
        // Whatever the game still has to read of it goes before the next kind.
        auto t0 = Mono::now();
        while (ms_since(t0) < 3000)
            pump_others(all, nullptr);
        Stats st = stats(ms);
        printf("| %-44s | %8.2f | %8.2f | %8.2f | %8.2f | ms    |\n", name, st.median, st.p90, st.max, st.mean);
    }
    printf("\n(key presses: %d a kind; -1: the key did not act within 5 s)\n\n", samples);
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = false;
    double minutes = 0;
    const char *bin = nullptr;
    const char *party = nullptr;
    const char *slow_guest = nullptr;
    bool attacks = false;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else if (!std::strcmp(argv[i], "--minutes") && i + 1 < argc)
            minutes = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--party") && i + 1 < argc)
            party = argv[++i];
        else if (!std::strcmp(argv[i], "--slow-guest") && i + 1 < argc)
            slow_guest = argv[++i];
        else if (!std::strcmp(argv[i], "--attacks"))
            attacks = true;
        else
            bin = argv[i];
    }
    if (bin == nullptr) {
        fprintf(stderr, "usage: %s [--quick] [--minutes N] [--party path/to/vorkanz-party [--slow-guest CMD] "
                        "[--attacks]] path/to/vorkanz\n", argv[0]);
        return 2;
    }
    const double window = quick ? 2 : 10;
    const int samples = quick ? 5 : 30;
    std::mt19937 rng(7);

    // Start-up: from the start of the process to a whole first title frame.
    auto t0 = Mono::now();
    std::string party_dir = (std::filesystem::temp_directory_path() / "vorkanz-perf-XXXXXX").string(), sock;
    PtyOptions opts;
    if (party != nullptr) {
        if (mkdtemp(party_dir.data()) == nullptr) {
            perror("perf: mkdtemp");
            return 1;
        }
        sock = party_dir + "/sock";
        opts.env = {"VORKANZ_PARTY_SOCKET=" + sock};
    }
    PtyTerm t(party != nullptr ? std::vector<std::string>{party, "host"} : std::vector<std::string>{bin}, opts);
    if (!wait_title(t)) {
        fprintf(stderr, "perf: no title screen\n");
        return 1;
    }
    double startup_ms = ms_since(t0);
    if (party != nullptr && attacks) {
        attack_table(t, party, sock, quick);
        t.send("\x03"); // the game's end ends the party
        t.wait_exit(nullptr, 10);
        unlink(sock.c_str());
        rmdir(party_dir.c_str());
        return 0;
    }
    if (party != nullptr)
        party_table(t, bin, party, sock, quick, slow_guest);
    const pid_t game_pid = party != nullptr ? party_game(sock) : t.pid();
    long rss_start = status_kb(game_pid, "VmRSS:");

    // The title: its logo redraws every frame.
    Recorder rec(t);
    std::vector<Burst> title = rec.record(window);
    std::vector<double> per_second, interval, title_ratio, title_bytes;
    {
        double first = std::ceil(title.front().start), last = std::floor(title.back().start);
        for (double s = first; s + 1 <= last; s++)
            per_second.push_back(static_cast<double>(std::count_if(title.begin(), title.end(), [&](const Burst &b) {
                return b.start >= s && b.start < s + 1;
            })));
        for (size_t i = 1; i < title.size(); i++)
            interval.push_back((title[i].start - title[i - 1].start) * 1000);
        for (const Burst &b : title) {
            title_bytes.push_back(static_cast<double>(b.bytes));
            if (b.floor > 0)
                title_ratio.push_back(static_cast<double>(b.bytes) / static_cast<double>(b.floor));
        }
    }

    // Key to screen on the title: 'h' until the hall of fame's first output.
    std::vector<double> title_key;
    for (int i = 0; i < samples; i++) {
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 21000)); // any phase of the frame
        auto sent = Mono::now();
        t.send("h");
        if (!t.wait_for([&] { return t.text(28, 9, 6) != "v" CONIO_VERSION_STRING; }, 5))
            break;
        title_key.push_back(ms_since(sent));
        t.wait_for([&] {
            t.send("x");
            t.pump(30);
            return t.text(28, 9, 6) == "v" CONIO_VERSION_STRING;
        }, 10);
        t.pump(100);
    }

    // Key to screen in a game: player 1 moves the first piece sideways.
    std::vector<double> game_key;
    t.send(" ");
    t.wait_text(0, 24, "next25/25");
    t.send("l");
    t.wait_for([&] { return piece_column(t) >= 0; }, 10);
    for (int i = 0; i < samples && t.text(4, 22, 5) == "00001"; i++) {
        int from = piece_column(t);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 21000));
        auto sent = Mono::now();
        t.send(from >= 4 ? "a" : "s");
        if (!t.wait_for([&] { return piece_column(t) != from; }, 2))
            continue; // blocked by a wall: no sample
        game_key.push_back(ms_since(sent));
        t.pump(30);
    }

    // Eight players playing: bytes per frame against the floor.
    t.send("9eo3jtn");
    Recorder game_rec(t);
    const std::string keys = "asl 7890qweruiop1234ghjk56tzvbnm";
    double next_key = 0;
    std::vector<Burst> game = game_rec.record(window, [&](double s) {
        if (s >= next_key) { // about 40 keys a second among the eight
            t.send(std::string(1, keys[rng() % keys.size()]));
            next_key = s + 0.025;
        }
    });
    std::vector<double> game_ratio, game_bytes, game_ratio_open, closing_share;
    for (const Burst &b : game) {
        game_bytes.push_back(static_cast<double>(b.bytes));
        if (b.floor > 0) {
            game_ratio.push_back(static_cast<double>(b.bytes) / static_cast<double>(b.floor));
            game_ratio_open.push_back(static_cast<double>(b.bytes - b.closing) / static_cast<double>(b.floor));
        }
        closing_share.push_back(100.0 * static_cast<double>(b.closing) / static_cast<double>(b.bytes));
    }

    // Key backlog: two players holding keys that repeat 30 times a second each.
    std::vector<double> backlog;
    {
        auto start = Mono::now();
        double next = 0, next_sample = 1;
        int k = 0;
        while (ms_since(start) < window * 1000) {
            double s = ms_since(start) / 1000;
            if (s >= next) {
                t.send(k++ % 2 ? "a" : "q");
                next += 1.0 / 60;
            }
            if (s >= next_sample) {
                backlog.push_back(t.input_backlog());
                next_sample += 1;
            }
            t.pump(1);
        }
    }

    // A long run for memory, if asked for: the title and games in turn.
    long rss_end = status_kb(game_pid, "VmRSS:");
    if (minutes > 0) {
        auto start = Mono::now();
        while (ms_since(start) < minutes * 60000) {
            t.send(std::string(1, keys[rng() % keys.size()]));
            t.pump(25);
        }
        rss_end = status_kb(game_pid, "VmRSS:");
    }
    long hwm = status_kb(game_pid, "VmHWM:");

    printf("perf: %s on an 80x25 pseudo-terminal (TERM=xterm)%s, %u cores\n\n", bin,
           party != nullptr ? ", through vorkanz-party" : "", std::thread::hardware_concurrency());
    printf("| %-34s | %8s | %19s | %8s | %8s | %-5s | %-26s | %s |\n", "figure", "median", "p90 / p99", "max", "mean",
           "unit", "target", "window");
    printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(10, '-').c_str(),
           std::string(21, '-').c_str(), std::string(10, '-').c_str(), std::string(10, '-').c_str(),
           std::string(7, '-').c_str(), std::string(28, '-').c_str(), "---");
    char w[64];
    snprintf(w, sizeof w, "%.0f s of title", window);
    row("frames per wall second (title)", stats(per_second), "fps", "48 +- 0.5", w);
    row("frame interval (title)", stats(interval), "ms", "p99 <= 23", w);
    snprintf(w, sizeof w, "%zu presses", title_key.size());
    row("key to screen, title ('h')", stats(title_key), "ms", "mean <= 12, max <= 23", w);
    snprintf(w, sizeof w, "%zu presses", game_key.size());
    row("key to screen, game (a move)", stats(game_key), "ms", "mean <= 33, max <= 44", w);
    snprintf(w, sizeof w, "%zu frames", title_ratio.size());
    row("bytes per frame / floor, title", stats(title_ratio), "x", "<= 1.4", w);
    row("bytes per frame, title", stats(title_bytes), "B", "", w);
    snprintf(w, sizeof w, "%zu frames, 8 players", game_ratio.size());
    row("bytes per frame / floor, game", stats(game_ratio), "x", "<= 1.4", w);
    row("bytes per frame, game", stats(game_bytes), "B", "", w);
    row("  less curses' closing reset / floor", stats(game_ratio_open), "x", "", w);
    row("  share of the closing reset", stats(closing_share), "%", "", w);
    snprintf(w, sizeof w, "once a second, %.0f s", window);
    row("key backlog, 2 players at 30/s", stats(backlog), "B", "report", w);
    printf("| %-34s | %8.1f | %19s | %8s | %8s | %-5s | %-26s | %s |\n", "start-up to the first title frame",
           startup_ms, "", "", "", "ms", "<= 50", "one start");
    printf("| %-34s | %8ld | %19s | %8s | %8s | %-5s | %-26s | %s |\n", "peak resident size", hwm, "", "", "", "kB",
           "report", "the whole run");
    printf("| %-34s | %8ld | %19s | %8s | %8s | %-5s | %-26s | %.0f min more |\n", "resident size: start, end",
           rss_start, std::to_string(rss_end).c_str(), "", "", "kB", "no growth", minutes);
    if (!backlog.empty())
        printf("\nkey backlog, bytes waiting each second: ");
    for (double b : backlog)
        printf("%.0f ", b);
    printf("\n");
    t.send("\x03");
    if (party != nullptr) { // the game's end ends the party; its socket stays behind
        t.wait_exit(nullptr, 10);
        unlink(sock.c_str());
        rmdir(party_dir.c_str());
    }
    return 0;
}
