// Watching: a watcher sees the game as every client does, and nothing it
// types reaches the game or tmux; it counts as attached for the grace
// period, and leaves with Ctrl-] as a player does.
#include <sys/wait.h>

#include "party.h"

namespace {

TEST_F(Party, AWatchersKeysDoNothing)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    note_server();
    PtyTerm &w = start("watch");
    ASSERT_TRUE(wait_all({&h}, w, [&] { return on_title(w); })) << w.screen() << w.stderr_text();
    EXPECT_EQ(query("#{session_attached}"), "2");

    // The title's keys, the terminal's own keys, tmux's prefix and a mouse
    // click, each on its own as a person types them.
    for (const char *k : {"h", " ", "q", "\x13", "\x02", "d", "\x02", "c", "\x1b[<0;20;10M", "\x1b[<0;20;10m", "\x03",
                          "\x1c"}) {
        ASSERT_TRUE(w.send(k));
        for (int i = 0; i < 4; i++) {
            w.pump(10);
            h.pump(0);
        }
    }
    // A player's key after them all: the game still shows the title, and
    // still takes keys (Ctrl-S did not hold its screen).
    EXPECT_TRUE(wait_all({&w}, h, [&] { return on_title(h); }, 1)) << h.screen();
    EXPECT_EQ(query("#{pane_pid} #{session_attached} #{session_windows} #{pane_in_mode}"),
              std::to_string(game_pid()) + " 2 1 0");
    h.send("h");
    for (PtyTerm *t : {&h, &w})
        EXPECT_TRUE(wait_all({&h, &w}, *t, [&] { return on_hall_of_fame(*t); })) << t->screen();

    // Ctrl-] leaves: the watcher's command ends with status 0, the game goes on.
    w.send("\x1d");
    int status = -1;
    ASSERT_TRUE(w.wait_exit(&status, 10)) << w.screen();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(wait_attached(1));
    EXPECT_EQ(query("#{pane_pid}"), std::to_string(game_pid()));
}

class GraceWatch : public Party {
protected:
    void SetUp() override
    {
        Party::SetUp();
        grace = 2;
    }
};

TEST_F(GraceWatch, AWatcherKeepsTheParty)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    note_server();
    PtyTerm &w = start("watch");
    ASSERT_TRUE(wait_attached(2));
    h.hangup();
    ASSERT_TRUE(wait_attached(1));
    // Three grace periods with only the watcher attached: the party stays.
    EXPECT_FALSE(w.wait_for([&] { return !process_alive(server_pid()); }, 3 * grace));
    EXPECT_TRUE(w.wait_for([&] { return on_title(w); })) << w.screen();
    w.hangup();
    EXPECT_TRUE(eventually([&] { return !process_alive(server_pid()); }, grace + 20)) << "it ends once it has gone";
}

} // namespace
