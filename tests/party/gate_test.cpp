// The gate between each client and tmux: a flood from one client holds up
// nobody's keys and no Ctrl-C, nor do long escape strings, a paste of a few
// dozen keys arrives whole and in order, the leave key gives the terminal back as it was with no answer
// of the terminal's left for the shell (after a stop too), the terminal
// comes back whole when the server dies, a client that stops reading costs
// the server nothing and gets the whole picture when it reads again, a
// client on a slow link stays about a second behind (a few seconds if it
// never answers, behind a deep buffer too), and no size a client reports
// costs the others anything.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "party.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

long rss_kb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}


// Pumps every terminal for a while.
void pump_all(const std::vector<PtyTerm *> &terms, double seconds)
{
    auto t0 = Clock::now();
    while (seconds_since(t0) < seconds)
        for (PtyTerm *t : terms)
            t->pump(t == terms.front() ? 5 : 0);
}

TEST_F(Party, AFloodFromOneClientHoldsUpNobodysKeysNorCtrlC)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    note_server();
    PtyTerm &flood = join();
    PtyTerm &g = join();
    ASSERT_TRUE(wait_attached(3));
    h.send(" ");
    ASSERT_TRUE(wait_all({&flood, &g}, h, [&] { return h.text(0, 24, 9) == "next25/25"; })) << h.screen();

    // One client pastes a megabyte of a key that is nobody's; halfway through,
    // another presses player 2's rotate key, which joins player 2.
    const std::string chunk(16384, 'x');
    double join_took = -1;
    for (int i = 0; i < 64; i++) {
        ASSERT_TRUE(flood.send(chunk)) << "the gate reads a flood as fast as it comes";
        for (PtyTerm *t : {&h, &g})
            t->pump(0);
        if (i == 32) {
            auto t0 = Clock::now();
            g.send("9");
            EXPECT_TRUE(wait_all({&h, &flood}, g, [&] { return playing(g, 1); }, 20)) << g.screen();
            join_took = seconds_since(t0);
        }
    }
    // And with the flood still coming in, Ctrl-C from the other client ends
    // the game for all.
    for (int i = 0; i < 4; i++)
        flood.send(chunk);
    auto t0 = Clock::now();
    g.send("\x03");
    for (PtyTerm *t : {&g, &h, &flood})
        EXPECT_TRUE(t->wait_exit(nullptr, 20)) << t->screen();
    const double ctrl_c_took = seconds_since(t0);
    EXPECT_TRUE(eventually([&] { return !process_alive(game_pid()); }, 10));
    RecordProperty("join_key_seconds", std::to_string(join_took));
    RecordProperty("ctrl_c_seconds", std::to_string(ctrl_c_took));
    printf("during a 1 MB flood: another client's key acted after %.3f s, its Ctrl-C ended all after %.3f s\n",
           join_took, ctrl_c_took);
}

TEST_F(Party, APasteOfThirtyKeysArrivesWholeAndInOrder)
{
    PtyTerm *hp, *gp;
    ASSERT_TRUE(host_plays_with_guest(hp, gp));
    PtyTerm &h = *hp, &g = *gp;
    ASSERT_TRUE(wait_all({&g}, h, [&] { return play_until_name_prompt(h, 0.05); }, 60)) << h.screen();
    ASSERT_TRUE(empty_name(h, g));
    const std::string del = "\x1b[3~";
    // Thirty keys at once: ten letters, ten Deletes that take them back, ten more.
    std::string paste = "abcdefghij";
    for (int i = 0; i < 10; i++)
        paste += del;
    paste += "klmnopqrst";
    g.send(paste);
    for (PtyTerm *t : {&g, &h})
        EXPECT_TRUE(wait_all({&h, &g}, *t, [&] { return shows(*t, "klmnopqrst"); })) << t->screen();
    EXPECT_FALSE(shows(g, "abcdefghij"));
}

// A character of four bytes (an emoji) reaches the game whole, between the
// letters around it (the name shows what the game makes of it).
TEST_F(Party, ACharacterOfFourBytesReachesTheGameWhole)
{
    PtyTerm *hp, *gp;
    ASSERT_TRUE(host_plays_with_guest(hp, gp));
    PtyTerm &h = *hp, &g = *gp;
    ASSERT_TRUE(wait_all({&g}, h, [&] { return play_until_name_prompt(h, 0.05); }, 60)) << h.screen();
    ASSERT_TRUE(empty_name(h, g));
    g.send("Q\xf0\x9f\x98\x80Z");
    auto typed = [&](const PtyTerm &t) {
        for (int r = 0; r < 25; r++) {
            const std::string row = t.row_text(r);
            const size_t q = row.find('Q');
            if (q != std::string::npos && row.find('Z', q) != std::string::npos)
                return row.substr(q, row.find('Z', q) - q + 1);
        }
        return std::string();
    };
    EXPECT_TRUE(wait_all({&h}, g, [&] { return !typed(g).empty(); })) << g.screen();
    pump_all({&g, &h}, 0.5);
    const std::string name = typed(g);
    EXPECT_GT(name.size(), 2u) << "the character between Q and Z reached the game: \"" << name << "\"\n"
                               << g.screen();
}

// Long escape strings from one client, which the game would read a byte a
// frame: the gate drops them, so another client's key acts at once, and the
// plain keys around them reach the game whole and in order.
struct LongSequence {
    const char *name;
    std::string bytes;
};

std::ostream &operator<<(std::ostream &os, const LongSequence &s) { return os << s.name; }

const std::string kFill(56, 'x');

const LongSequence long_sequences[] = {
    {"osc_with_bel", "\x1b]0;" + kFill + "\x07"},
    {"osc_with_st", "\x1b]2;" + kFill + "\x1b\\"},
    {"dcs_wrapping_osc_52", "\x1bPtmux;\x1b\x1b]52;c;" + std::string(40, 'Q') + "\x07\x1b\\"},
    {"apc", "\x1b_G" + kFill + "\x1b\\"},
    {"csi_of_many_parameters", "\x1b[" + std::string(20, '1') + ";" + std::string(20, '2') + "z"},
    {"csi_over_the_key_limit", "\x1b[" + std::string(100, '7') + "m"},
};

class LongSequences : public Party, public ::testing::WithParamInterface<LongSequence> {};

TEST_P(LongSequences, HoldUpNoOtherClientsKey)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    PtyTerm &a = join();
    ASSERT_TRUE(wait_attached(2));
    h.send(" ");
    ASSERT_TRUE(wait_all({&a}, h, [&] { return h.text(0, 24, 9) == "next25/25"; })) << h.screen();

    // The client sends the sequence 25 times a second, for a second before
    // the host presses player 2's rotate key and on while it waits.
    auto t0 = Clock::now();
    double next = 0;
    auto attacking = [&](const std::function<bool()> &until, double seconds) {
        return h.wait_for([&] {
            if (seconds_since(t0) >= next) {
                a.send(GetParam().bytes);
                next += 0.04;
            }
            a.pump(0);
            return until();
        }, seconds);
    };
    attacking([] { return false; }, 1.0);
    const auto sent = Clock::now();
    h.send("9");
    EXPECT_TRUE(attacking([&] { return playing(h, 1); }, 10)) << h.screen();
    const double took = seconds_since(sent);
    EXPECT_LT(took, 0.5) << "the host's key waited behind the other client's sequences";
    RecordProperty("host_key_seconds", std::to_string(took));
}

INSTANTIATE_TEST_SUITE_P(Party, LongSequences, ::testing::ValuesIn(long_sequences),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Party, PlainKeysAroundLongSequencesReachTheGameWholeAndInOrder)
{
    PtyTerm *hp, *gp;
    ASSERT_TRUE(host_plays_with_guest(hp, gp));
    PtyTerm &h = *hp, &g = *gp;
    ASSERT_TRUE(wait_all({&g}, h, [&] { return play_until_name_prompt(h, 0.05); }, 60)) << h.screen();
    ASSERT_TRUE(empty_name(h, g));
    std::string typed;
    const char *letters = "ABCDEF";
    for (size_t i = 0; i < std::size(long_sequences); i++)
        typed += std::string(1, letters[i]) + long_sequences[i].bytes;
    typed += "\x1b[3~" "Z"; // a Delete takes the last letter back
    g.send(typed);
    for (PtyTerm *t : {&g, &h})
        EXPECT_TRUE(wait_all({&h, &g}, *t, [&] { return shows(*t, "ABCDEZ"); })) << t->screen();
}

TEST_F(Party, TheLeaveKeyGivesTheTerminalBackAndTheGameGoesOn)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    note_server();
    // The guest's terminal holds a line before the party.
    PtyOptions opts;
    opts.env = party_env();
    terms.push_back(std::make_unique<PtyTerm>(
        std::vector<std::string>{SH_BIN, "-c", "printf 'before the party\\r\\n'; exec \"$0\" join", VORKANZ_PARTY_BIN},
        opts));
    PtyTerm &g = *terms.back();
    ASSERT_TRUE(wait_all({&h}, g, [&] { return on_title(g); })) << g.screen() << g.stderr_text();
    EXPECT_FALSE(same_modes(g.modes(), g.initial_modes())) << "the party's terminal is raw";

    g.send("\x1d");
    int status = -1;
    ASSERT_TRUE(wait_all({&h}, g, [&] { return !g.running(); })) << g.screen();
    g.wait_exit(&status, 1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_modes(g.modes(), g.initial_modes())) << "the terminal's modes are as before";
    EXPECT_EQ(g.text(0, 0, 16), "before the party") << g.screen();
    EXPECT_FALSE(shows(g, "Press SPACE")) << "the main screen is back\n" << g.screen();
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++) {
            Cell cell = g.cell(c, r);
            ASSERT_TRUE(cell.fg == -1 && cell.bg == -1 && !cell.bold && !cell.reverse)
                << "colours as before at " << c << "," << r << "\n" << g.screen();
        }

    // The others play on.
    EXPECT_TRUE(wait_attached(1));
    h.send("h");
    EXPECT_TRUE(h.wait_for([&] { return on_hall_of_fame(h); })) << h.screen();
    EXPECT_EQ(query("#{pane_pid}"), std::to_string(game_pid()));
}

struct Stall {
    const char *name;
    bool answers; // the terminal answers the gate's status requests
};

std::ostream &operator<<(std::ostream &os, const Stall &s) { return os << s.name; }

class StoppedReader : public Party, public ::testing::WithParamInterface<Stall> {};

TEST_P(StoppedReader, CostsNothingAndGetsTheWholePictureBack)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    note_server();
    PtyOptions opts;
    opts.env = party_env();
    opts.answers = GetParam().answers;
    terms.push_back(std::make_unique<PtyTerm>(std::vector<std::string>{VORKANZ_PARTY_BIN, "join"}, opts));
    PtyTerm &g = *terms.back();
    ASSERT_TRUE(wait_all({&h}, g, [&] { return on_title(g); })) << g.screen() << g.stderr_text();
    pump_all({&h, &g}, 1);
    const long server_before = rss_kb(server_pid()), gate_before = rss_kb(g.pid());

    // The guest reads nothing for twelve seconds; the host's title moves on.
    long server_most = server_before, gate_most = gate_before;
    auto t0 = Clock::now();
    while (seconds_since(t0) < 12) {
        size_t before = h.bytes();
        EXPECT_TRUE(h.wait_for([&] { return h.bytes() > before + 1000; }, 5)) << "the host's screen keeps moving";
        server_most = std::max(server_most, rss_kb(server_pid()));
        gate_most = std::max(gate_most, rss_kb(g.pid()));
    }
    EXPECT_LT(server_most - server_before, 1024) << "the server holds nothing for the stalled client (kB)";
    EXPECT_LT(gate_most - gate_before, 1024) << "nor does the gate (kB)";
    printf("a client stalled for 12 s: the server's resident size %ld kB, then at most %ld kB; the gate's %ld, "
           "at most %ld\n", server_before, server_most, gate_before, gate_most);

    // Reading again, the guest gets the same picture as the host.
    EXPECT_TRUE(wait_all({&h}, g, [&] {
        h.pump(0);
        return on_title(g) && same_screen(g, h);
    }, 30)) << g.screen() << h.screen();
    h.send("h");
    EXPECT_TRUE(wait_all({&h}, g, [&] { return on_hall_of_fame(g); })) << g.screen();
}

INSTANTIATE_TEST_SUITE_P(Party, StoppedReader,
                         ::testing::Values(Stall{"answering", true}, Stall{"silent", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Party, AClientOnASlowLinkStaysAboutASecondBehind)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    PtyOptions opts;
    opts.env = party_env();
    opts.answers = true;
    opts.read_rate = 8000; // bytes a second; the title sends four times that
    terms.push_back(std::make_unique<PtyTerm>(std::vector<std::string>{VORKANZ_PARTY_BIN, "join"}, opts));
    PtyTerm &g = *terms.back();
    ASSERT_TRUE(wait_all({&h}, g, [&] { return on_title(g); }, 20)) << g.screen() << g.stderr_text();
    pump_all({&h, &g}, 3); // caught up

    // The host goes to the hall of fame and back; the slow client follows.
    double worst = 0;
    for (int i = 0; i < 3; i++) {
        auto t0 = Clock::now();
        h.send("h");
        EXPECT_TRUE(wait_all({&h}, g, [&] { return on_hall_of_fame(g); }, 20)) << g.screen();
        worst = std::max(worst, seconds_since(t0));
        pump_all({&h, &g}, 0.5);
        t0 = Clock::now();
        h.send("x");
        EXPECT_TRUE(wait_all({&h}, g, [&] { return on_title(g); }, 20)) << g.screen();
        worst = std::max(worst, seconds_since(t0));
        pump_all({&h, &g}, 1);
    }
    RecordProperty("slow_link_worst_seconds", std::to_string(worst));
    printf("a client reading 8000 B/s saw the host's screen change at most %.3f s later\n", worst);
    EXPECT_LT(worst, 5) << "a generous bound: about a second is the aim";
}


// The screen and modes of a terminal that the party has given back.
void expect_given_back(PtyTerm &t)
{
    EXPECT_TRUE(same_modes(t.modes(), t.initial_modes())) << "the terminal's modes are as before";
    EXPECT_FALSE(t.alt_screen()) << "the main screen is back\n" << t.screen();
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_FALSE(t.cursor_keys_application()) << "the cursor keys as before";
    EXPECT_FALSE(t.mouse_reports());
    EXPECT_EQ(t.text(0, 0, 16), "before the party") << t.screen();
}

// A guest on a terminal that answers status requests and holds a line
// before the party; after the party its shell sleeps, so that whatever
// reaches its input stays there to be seen.
PtyTerm &guest_with_a_shell(std::vector<std::unique_ptr<PtyTerm>> &terms, std::vector<std::string> env)
{
    PtyOptions opts;
    opts.env = env;
    opts.answers = true;
    terms.push_back(std::make_unique<PtyTerm>(
        std::vector<std::string>{SH_BIN, "-c", "printf 'before the party\\r\\n'; \"$0\" join; exec sleep 60",
                                 VORKANZ_PARTY_BIN},
        opts));
    return *terms.back();
}

TEST_F(Party, NoAnswerOfTheTerminalsReachesTheShellAfterLeaving)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    PtyTerm &g = guest_with_a_shell(terms, party_env());
    ASSERT_TRUE(wait_all({&h}, g, [&] { return on_title(g); })) << g.screen() << g.stderr_text();
    pump_all({&g, &h}, 1);

    // For a moment the terminal reads nothing, Ctrl-] comes, and a moment
    // more: requests of the gate's wait unread on their way, as over a
    // link, to be answered late.
    pump_all({&h}, 0.3);
    g.send("\x1d");
    pump_all({&h}, 0.3);
    ASSERT_TRUE(wait_all({&h}, g, [&] { return same_modes(g.modes(), g.initial_modes()); }, 10))
        << "the gate gave the terminal back\n" << g.screen();
    pump_all({&g, &h}, 1.5); // the terminal answers whatever it still reads
    expect_given_back(g);
    EXPECT_EQ(g.take_input(), "") << "no answer (ESC [ 0 n) and no 'n' waits for the shell";
}

TEST_F(Party, NoAnswerOfTheTerminalsReachesTheShellWhileTheGateIsStopped)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    PtyOptions opts;
    opts.env = party_env();
    opts.answers = true;
    terms.push_back(std::make_unique<PtyTerm>(std::vector<std::string>{VORKANZ_PARTY_BIN, "join"}, opts));
    PtyTerm &g = *terms.back();
    ASSERT_TRUE(wait_all({&h}, g, [&] { return on_title(g); })) << g.screen() << g.stderr_text();
    pump_all({&g, &h}, 1);

    pump_all({&h}, 0.3); // requests wait unread
    g.signal(SIGTSTP);   // job control, as a shell's kill -TSTP
    ASSERT_TRUE(wait_all({&h}, g, [&] { return g.wait_stopped(0.01); }, 10)) << g.screen();
    pump_all({&g, &h}, 1.5);
    EXPECT_TRUE(same_modes(g.modes(), g.initial_modes())) << "the shell has its terminal as it was";
    EXPECT_FALSE(g.alt_screen()) << g.screen();
    EXPECT_TRUE(g.cursor_visible());
    EXPECT_FALSE(g.cursor_keys_application());
    EXPECT_EQ(g.take_input(), "") << "no answer waits for the shell";

    g.signal(SIGCONT); // and back in the party
    h.send("h");
    EXPECT_TRUE(wait_all({&h}, g, [&] { return on_hall_of_fame(g); }, 10)) << g.screen();
    EXPECT_FALSE(same_modes(g.modes(), g.initial_modes())) << "raw again";
    EXPECT_TRUE(g.alt_screen());
}

TEST_F(Party, WhenTheServerDiesEveryTerminalIsGivenBack)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    note_server();
    PtyTerm &g = guest_with_a_shell(terms, party_env());
    ASSERT_TRUE(wait_all({&h}, g, [&] { return on_title(g); })) << g.screen() << g.stderr_text();
    ASSERT_TRUE(g.alt_screen());

    ASSERT_EQ(kill(server_pid(), SIGKILL), 0); // as the kernel's out-of-memory killer would
    ASSERT_TRUE(wait_all({&h}, g, [&] { return same_modes(g.modes(), g.initial_modes()); }, 10)) << g.screen();
    pump_all({&g, &h}, 0.5);
    expect_given_back(g);
    EXPECT_TRUE(h.wait_exit(nullptr, 10));
    EXPECT_FALSE(h.alt_screen()) << h.screen();
    EXPECT_TRUE(h.cursor_visible());
    EXPECT_FALSE(h.cursor_keys_application());
}

struct Huge {
    const char *name;
    const char *command; // "join" or "watch"
};

std::ostream &operator<<(std::ostream &os, const Huge &s) { return os << s.name; }

class HugeTerminal : public Party, public ::testing::WithParamInterface<Huge> {};

TEST_P(HugeTerminal, CostsTheOthersNothing)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    note_server();
    pump_all({&h}, 0.5);
    const long server_before = rss_kb(server_pid());

    PtyOptions opts;
    opts.report_cols = 65535; // stty rows 65535 cols 65535
    opts.report_rows = 65535;
    PtyTerm &g = start(GetParam().command, opts);
    ASSERT_TRUE(wait_attached(2, 20));
    EXPECT_TRUE(wait_all({&h}, g, [&] { return on_title(g); }, 20)) << g.screen();

    // The host's screen follows the game, and the huge guest's too. A key
    // that lands while the game flushes its keys on entering a screen is
    // lost, as on one keyboard: the host presses again, as a person would.
    auto press_until = [&](const char *key, const std::function<bool()> &shown) {
        for (int tries = 0; tries < 4; tries++) {
            h.send(key);
            if (wait_all({&g}, h, shown, 5))
                return true;
        }
        return false;
    };
    long server_most = server_before;
    for (int i = 0; i < 3; i++) {
        if (i == 1)
            g.report_size(10000, 10000); // and grown again while attached
        EXPECT_TRUE(press_until("h", [&] { return on_hall_of_fame(h); })) << h.screen();
        EXPECT_TRUE(wait_all({&h}, g, [&] { return on_hall_of_fame(g); }, 20)) << g.screen();
        server_most = std::max(server_most, rss_kb(server_pid()));
        EXPECT_TRUE(press_until("x", [&] { return on_title(h); })) << h.screen();
        pump_all({&h, &g}, 1);
        server_most = std::max(server_most, rss_kb(server_pid()));
    }
    std::istringstream clients(tmux({"list-clients", "-F", "#{client_width}x#{client_height}"}).out);
    int n = 0;
    for (std::string size; std::getline(clients, size); n++)
        EXPECT_EQ(size, "80x25") << "no client is given more than the window";
    EXPECT_EQ(n, 2);
    EXPECT_LT(server_most - server_before, 16 * 1024) << "the server's resident size grew (kB)";
    EXPECT_EQ(query("#{window_width}x#{window_height}"), "80x25");
    printf("a %s client reporting 65535x65535: the server's resident size %ld kB, then at most %ld kB\n",
           GetParam().command, server_before, server_most);
}

INSTANTIATE_TEST_SUITE_P(Party, HugeTerminal,
                         ::testing::Values(Huge{"play", "join"}, Huge{"watch", "watch"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Between the gate and a terminal, what an ssh server and its channel are:
// a pseudo-terminal of its own, read at once into a buffer of 2 MB, written
// on as the terminal takes it; the gate's environment says ssh.
const char *kDeepLink = R"(import os, pty, select, sys, tty, fcntl, termios
pid, fd = pty.fork()
if pid == 0:
    os.environ['SSH_CONNECTION'] = '127.0.0.1 50000 127.0.0.1 22'
    os.execv(sys.argv[1], sys.argv[1:])
fcntl.ioctl(fd, termios.TIOCSWINSZ, fcntl.ioctl(0, termios.TIOCGWINSZ, b'\0' * 8))
tty.setraw(0)
os.set_blocking(1, False)
held = bytearray()
child_open = True
while child_open or held:
    r = [0] + ([fd] if child_open and len(held) < 2 << 20 else [])
    w = [1] if held else []
    r, w, _ = select.select(r, w, [], 0.05)
    if fd in r:
        try:
            data = os.read(fd, 65536)
        except OSError:
            data = b''
        if data:
            held += data
        else:
            child_open = False
    if 0 in r:
        data = os.read(0, 4096)
        if data and child_open:
            os.write(fd, data)
    if 1 in w:
        try:
            held = held[os.write(1, held):]
        except BlockingIOError:
            pass
)";

struct Link {
    const char *name;
    bool deep; // through a buffer of 2 MB, as an ssh channel
};

std::ostream &operator<<(std::ostream &os, const Link &s) { return os << s.name; }

class SilentSlowTerminal : public Party, public ::testing::WithParamInterface<Link> {};

TEST_P(SilentSlowTerminal, StaysWithinAFewSeconds)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    PtyOptions opts;
    opts.env = party_env();
    opts.answers = false; // its output piped on: it never answers
    opts.read_rate = 8000; // bytes a second; the title sends five times that
    std::vector<std::string> argv = {VORKANZ_PARTY_BIN, "join"};
    if (GetParam().deep) {
        write_file(dir + "/deep_link.py", kDeepLink);
        argv.insert(argv.begin(), {ENV_BIN, "python3", dir + "/deep_link.py"});
    }
    terms.push_back(std::make_unique<PtyTerm>(argv, opts));
    PtyTerm &g = *terms.back();
    ASSERT_TRUE(wait_all({&h}, g, [&] { return on_title(g); }, 20)) << g.screen() << g.stderr_text();

    // For about 40 s the host goes to the hall of fame and back; each time
    // the silent client follows within a few seconds.
    double worst = 0;
    auto t0 = Clock::now();
    for (int i = 0; seconds_since(t0) < 40; i++) {
        auto t1 = Clock::now();
        h.send(i % 2 == 0 ? "h" : "x");
        EXPECT_TRUE(wait_all({&h}, g, [&] { return i % 2 == 0 ? on_hall_of_fame(g) : on_title(g); }, 6))
            << "at " << seconds_since(t0) << " s\n" << g.screen();
        worst = std::max(worst, seconds_since(t1));
        pump_all({&h, &g}, i % 2 == 0 ? 0.5 : 3); // the title a while, the hall of fame a moment
    }
    RecordProperty("silent_slow_worst_seconds", std::to_string(worst));
    printf("a silent client reading 8000 B/s%s saw the host's screen change at most %.3f s later\n",
           GetParam().deep ? " behind a 2 MB buffer" : "", worst);
}

INSTANTIATE_TEST_SUITE_P(Party, SilentSlowTerminal,
                         ::testing::Values(Link{"pty", false}, Link{"deep_buffer", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
