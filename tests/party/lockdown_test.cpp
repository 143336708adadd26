// Nothing a guest types reaches tmux: prefix keys and their commands,
// function keys and mouse clicks all go to the game, and the terminal's own
// keys (Ctrl-C, Ctrl-S and Ctrl-Q) act for everybody as on one keyboard.
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "party.h"

namespace {

// What a guest might type to get at tmux, each attempt as the writes a
// person's typing makes: each prefix with the usual commands (new window,
// splits, command prompt, detach, choose client, list keys, copy mode,
// choose session or window) and meta keys after it; function keys; mouse
// clicks.
std::vector<std::vector<std::string>> attempts()
{
    std::vector<std::vector<std::string>> out;
    for (const char *prefix : {"\x02", "\x01"}) // Ctrl-B, tmux's; Ctrl-A, screen's and many a tmux user's
        for (const char *cmd : {"c", "%", "\"", ":", "d", "D", "?", "[", "s", "w", "\x1b" "1", "\x1bo"})
            out.push_back({prefix, cmd});
    // Function keys and the editing keys, as xterm sends them.
    for (const char *key : {"\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~",
                            "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~", "\x1b[1;5P", "\x1b[2~", "\x1b[5~",
                            "\x1b[6~", "\x1b[H", "\x1b[F"})
        out.push_back({key});
    // Mouse clicks: left, middle and right presses and releases and the
    // wheel, in the X10 and in the SGR encoding (tmux's defaults bind the
    // right button to a menu and the wheel to copy mode).
    for (int button : {0, 1, 2, 64, 65}) {
        out.push_back({"\x1b[<" + std::to_string(button) + ";20;10M"});
        out.push_back({"\x1b[<" + std::to_string(button) + ";20;10m"});
        out.push_back({std::string("\x1b[M") + static_cast<char>(32 + button) + static_cast<char>(32 + 20) +
                       static_cast<char>(32 + 10)});
    }
    out.push_back({"\x1b[M#4*"}); // a release
    return out;
}

// Types each write some 40 ms after the one before, as a person would:
// keys that come all at once tmux takes for a paste, and would pass on even
// to a tmux that had bindings; and at this pace the gate lets every key
// through to tmux.
bool type(PtyTerm &t, PtyTerm &other, const std::vector<std::string> &writes)
{
    for (const std::string &w : writes) {
        if (!t.send(w))
            return false;
        for (int i = 0; i < 4; i++) {
            t.pump(10);
            other.pump(0);
        }
    }
    return true;
}

TEST_F(Party, NothingAGuestTypesReachesTmux)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    note_server();
    PtyTerm &g = join();
    ASSERT_TRUE(wait_all({&h}, g, [&] { return on_title(g); })) << g.screen() << g.stderr_text();

    for (const auto &writes : attempts())
        ASSERT_TRUE(type(g, h, writes)) << "the guest's keys are still read";
    // A key of the game's after them all: it comes through, and so tmux has
    // read everything before it, and no prompt, menu or mode took it.
    g.send("h");
    for (PtyTerm *t : {&g, &h})
        EXPECT_TRUE(wait_all({&h, &g}, *t, [&] { return on_hall_of_fame(*t); })) << t->screen();
    EXPECT_TRUE(wait_all({&h}, g, [&] { h.pump(0); return same_screen(h, g); })) << g.screen() << h.screen();

    EXPECT_TRUE(g.running() && h.running()) << "nobody was detached";
    EXPECT_EQ(query("#{session_attached}"), "2");
    EXPECT_EQ(tmux({"list-sessions", "-F", "#{session_name}"}).out, "vorkanz\n");
    EXPECT_EQ(tmux({"list-windows", "-a", "-F", "#{window_panes}"}).out, "1\n") << "one window, one pane";
    EXPECT_EQ(query("#{pane_pid} #{pane_in_mode} #{window_width}x#{window_height}"),
              std::to_string(game_pid()) + " 0 80x25");
    EXPECT_EQ(child_pids(server_pid()), std::vector<pid_t>{game_pid()}) << "the game is the server's one process";
    EXPECT_TRUE(child_pids(game_pid()).empty()) << "and it started nothing";
    EXPECT_EQ(tmux({"list-keys"}).out, "") << "no key bindings in any table";
}

TEST_F(Party, TheUsersTmuxConfigurationIsNeverRead)
{
    const std::string config = dir + "/config";
    const std::string marker = dir + "/read";
    std::filesystem::create_directories(config + "/tmux");
    write_file(config + "/tmux/tmux.conf",
               "set -g status on\nbind -n F5 new-window\nrun-shell \"touch '" + marker + "'\"\n");
    PtyOptions opts;
    opts.env = {"XDG_CONFIG_HOME=" + config};
    PtyTerm &h = host(opts);
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    EXPECT_EQ(tmux({"show-options", "-gv", "status"}).out, "off\n");
    EXPECT_EQ(tmux({"list-keys"}).out, "");
    h.send("q");
    EXPECT_TRUE(h.wait_exit(nullptr, 10));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(Party, PrefixKeysReachTheGameAsBytes)
{
    PtyTerm *hp, *gp;
    ASSERT_TRUE(host_plays_with_guest(hp, gp));
    PtyTerm &h = *hp, &g = *gp;
    ASSERT_TRUE(wait_all({&g}, h, [&] { return play_until_name_prompt(h, 0.05); }, 60)) << h.screen();

    // The name keeps every byte, and shows a control byte as '?'.
    ASSERT_TRUE(empty_name(h, g));
    ASSERT_TRUE(type(g, h, {"\x02", "d", "\x02", ":", "\x01", "c"}));
    auto name_shown = [&](const PtyTerm &t) { return shows(t, "?d?:?c"); };
    for (PtyTerm *t : {&g, &h})
        EXPECT_TRUE(wait_all({&h, &g}, *t, [&] { return name_shown(*t); })) << t->screen();
    EXPECT_EQ(query("#{session_attached} #{session_windows}"), "2 1");
}

// The host and a guest attached to the title screen.
class TerminalKeys : public Party {
protected:
    void SetUp() override
    {
        Party::SetUp();
        h = &host();
        ASSERT_TRUE(h->wait_for([&] { return on_title(*h); })) << h->screen() << h->stderr_text();
        note_server();
        g = &join();
        ASSERT_TRUE(wait_all({h}, *g, [&] { return on_title(*g); })) << g->screen() << g->stderr_text();
    }
    PtyTerm *h = nullptr;
    PtyTerm *g = nullptr;
};

TEST_F(TerminalKeys, CtrlSFromOneHoldsTheScreenForAllUntilCtrlQFromAnother)
{
    // The title's logo moves every frame: output flows until the guest's
    // Ctrl-S stops the game's terminal.
    g->send("\x13");
    ASSERT_TRUE(h->wait_for([&] {
        g->pump(0);
        return h->pump(300) == 0;
    }, 10)) << "the screen comes to rest";
    const size_t held = h->bytes();
    const std::string screen = h->screen();
    for (int i = 0; i < 10; i++) { // half a second of holding: some twenty frames would be drawn
        h->pump(50);
        g->pump(0);
    }
    EXPECT_EQ(h->bytes(), held) << "nothing is drawn while the screen is held";
    EXPECT_EQ(h->screen(), screen);
    h->send("\x11"); // Ctrl-Q, on the host
    EXPECT_TRUE(wait_all({g}, *h, [&] { return h->bytes() > held + 2000; })) << "the game goes on";
}

struct Ending {
    const char *name;
    const char *keys; // typed by the guest
};

std::ostream &operator<<(std::ostream &os, const Ending &e) { return os << e.name; }

class GameEnds : public TerminalKeys, public ::testing::WithParamInterface<Ending> {};

TEST_P(GameEnds, TheServerGoesAndEveryClientExitsZero)
{
    PtyTerm &other = join(100, 30);
    ASSERT_TRUE(wait_attached(3));
    const std::vector<pid_t> watching = watchers();
    EXPECT_EQ(watching.size(), 1u) << "the host started one watcher";
    g->send(GetParam().keys);
    for (PtyTerm *t : {h, g, &other}) {
        int status = -1;
        ASSERT_TRUE(t->wait_exit(&status, 10)) << t->screen();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << t->screen();
        EXPECT_EQ(t->stderr_text(), "");
    }
    EXPECT_TRUE(eventually([&] { return !process_alive(server_pid()) && !process_alive(game_pid()); }, 10))
        << "the game and the server are gone";
    EXPECT_FALSE(server_running());
    for (pid_t w : watching)
        EXPECT_TRUE(eventually([&] { return !process_alive(w); }, 10)) << "the watcher is gone";
}

INSTANTIATE_TEST_SUITE_P(Guest, GameEnds,
                         ::testing::Values(Ending{"q_on_the_title", "q"}, Ending{"ctrl_c", "\x03"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
