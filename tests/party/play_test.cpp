// Playing through a party: every client's keys reach the game, every client
// sees the same screen, the game keeps its 80x25 whatever the clients'
// sizes, and a client that drops out leaves the game to the others.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "party.h"

namespace {

// Presses a player's down key (on the terminal given) until the strip's
// piece lands, which scores: the new score shows on both screens.
bool drop_piece(PtyTerm &keys, PtyTerm &other, int strip, const char *down)
{
    const std::string before = keys.text(strip * 10 + 4, 22, 5);
    return keys.wait_for([&] {
        other.pump(0);
        std::string now = keys.text(strip * 10 + 4, 22, 5);
        if (now != before && now == other.text(strip * 10 + 4, 22, 5))
            return true;
        keys.send(down);
        keys.pump(25);
        return false;
    }, 20);
}

TEST_F(Party, TwoClientsEachPlayTheirOwnPlayer)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    PtyTerm &g = join(80, 25, "xterm-256color");
    ASSERT_TRUE(wait_all({&h}, g, [&] { return on_title(g); })) << g.screen() << g.stderr_text();

    h.send(" ");
    ASSERT_TRUE(wait_all({&h}, g, [&] { return g.text(0, 24, 9) == "next25/25"; })) << g.screen();
    h.send("l"); // player 1's rotate key, on the host
    g.send("9"); // player 2's, on the guest
    // Both playing, on a whole screen (a blank one, half drawn, would pass
    // for playing): player 3 has not joined.
    for (PtyTerm *t : {&h, &g}) {
        EXPECT_TRUE(wait_all({&h, &g}, *t, [&] {
            return playing(*t, 0) && playing(*t, 1) && t->text(22, 2, 4) == "game" && t->text(0, 24, 9) == "next25/25";
        })) << t->screen();
    }
    EXPECT_TRUE(drop_piece(h, g, 0, " ")) << "player 1 drops a piece from the host\n" << h.screen() << g.screen();
    EXPECT_TRUE(drop_piece(g, h, 1, "0")) << "player 2 drops one from the guest\n" << g.screen() << h.screen();
    for (PtyTerm *t : {&h, &g})
        EXPECT_TRUE(piece_column(*t, 0) >= 0 && piece_column(*t, 1) >= 0) << "the blocks are in colour\n" << t->screen();

    // One screen for both, colours included (the screens may differ for a
    // frame while one terminal is behind).
    EXPECT_TRUE(wait_all({&h}, g, [&] { h.pump(0); return same_screen(h, g); })) << h.screen() << g.screen();
}

// The size the game's terminal has, read from the terminal itself.
std::string pane_size(const std::string &tty)
{
    int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    struct winsize ws{};
    bool ok = fd >= 0 && ioctl(fd, TIOCGWINSZ, &ws) == 0;
    if (fd >= 0)
        close(fd);
    return ok ? std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) : "unknown";
}

struct Size {
    int cols, rows;
};

std::ostream &operator<<(std::ostream &os, const Size &s) { return os << s.cols << "x" << s.rows; }

class PartySize : public Party, public ::testing::WithParamInterface<Size> {};

TEST_P(PartySize, TheGameKeeps80x25WhateverTheClients)
{
    const Size s = GetParam();
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    const std::string tty = query("#{pane_tty}");
    ASSERT_EQ(pane_size(tty), "80x25");

    PtyTerm &g = join(s.cols, s.rows);
    ASSERT_TRUE(wait_attached(2));
    // The guest sees a part of the game (or all of it, with room around).
    EXPECT_TRUE(wait_all({&h}, g, [&] {
        h.pump(0);
        for (int dy = 0; dy + std::min(s.rows, 25) <= 25; dy++)
            for (int dx = 0; dx + std::min(s.cols, 80) <= 80; dx++) {
                bool all = true;
                for (int r = 0; all && r < std::min(s.rows, 25); r++)
                    all = g.text(0, r, std::min(s.cols, 80)) == h.text(dx, r + dy, std::min(s.cols, 80));
                if (all)
                    return true;
            }
        return false;
    })) << g.screen() << h.screen();
    EXPECT_EQ(query("#{window_width}x#{window_height}"), "80x25");
    EXPECT_EQ(pane_size(tty), "80x25");
    EXPECT_TRUE(h.wait_for([&] { return on_title(h); })) << "the host still sees all of it\n" << h.screen();

    g.hangup();
    ASSERT_TRUE(wait_attached(1));
    EXPECT_EQ(pane_size(tty), "80x25");
    h.hangup();
    ASSERT_TRUE(wait_attached(0));
    EXPECT_EQ(pane_size(tty), "80x25") << "nobody attached";
    PtyTerm &again = join(s.cols, s.rows);
    ASSERT_TRUE(wait_attached(1));
    EXPECT_EQ(pane_size(tty), "80x25") << "only the guest attached";
    again.pump(50);
}

INSTANTIATE_TEST_SUITE_P(Clients, PartySize, ::testing::Values(Size{60, 20}, Size{120, 40}),
                         [](const auto &info) {
                             return std::to_string(info.param.cols) + "x" + std::to_string(info.param.rows);
                         });

TEST_F(Party, TheGameGoesOnWhenTheHostDropsAndTheHostJoinsAgain)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    note_server();
    PtyTerm &g = join();
    ASSERT_TRUE(wait_attached(2));
    h.hangup(); // the host's connection drops
    ASSERT_TRUE(wait_attached(1));

    g.send("h"); // the game still takes keys and shows them
    EXPECT_TRUE(g.wait_for([&] { return on_hall_of_fame(g); })) << g.screen();
    EXPECT_EQ(query("#{pane_pid}"), std::to_string(game_pid()));

    PtyTerm &back = join();
    EXPECT_TRUE(wait_all({&g}, back, [&] { return on_hall_of_fame(back); })) << back.screen() << back.stderr_text();
    back.send("x"); // any key: back to the title, on both
    EXPECT_TRUE(wait_all({&back}, g, [&] { return on_title(g); })) << g.screen();
}

} // namespace
