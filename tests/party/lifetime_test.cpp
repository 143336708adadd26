// How long a party lives: on for a grace period after the last client has
// gone, kept by a join within it, ended after it; and a socket that an ended
// or crashed party left behind serves the next one.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>

#include "party.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

class Grace : public Party {
protected:
    void SetUp() override
    {
        Party::SetUp();
        grace = 2;
    }
    // Waits for the game and the server to be gone.
    bool wait_party_gone(double seconds)
    {
        return eventually([&] { return !process_alive(server_pid()) && !process_alive(game_pid()); }, seconds);
    }
};

TEST_F(Grace, TheLastClientGoneThePartyEndsAfterTheGracePeriodAndNotBefore)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    note_server();
    PtyTerm &g = join();
    ASSERT_TRUE(wait_attached(2));
    h.hangup();
    ASSERT_TRUE(wait_attached(1));
    auto gone = Clock::now(); // the last client leaves no earlier than this
    g.hangup();
    EXPECT_TRUE(wait_party_gone(grace + 20)) << "the party ends";
    EXPECT_GE(seconds_since(gone), grace - 0.2) << "and not before the grace period is over";
    EXPECT_FALSE(server_running());
}

TEST_F(Grace, AJoinWithinTheGracePeriodKeepsTheParty)
{
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    note_server();
    h.hangup();
    ASSERT_TRUE(wait_attached(0));
    PtyTerm &back = join(); // at once, well within the grace period
    ASSERT_TRUE(back.wait_for([&] { return on_title(back); })) << back.screen() << back.stderr_text();
    // Three grace periods with a client attached: the party stays.
    EXPECT_FALSE(back.wait_for([&] { return !process_alive(server_pid()); }, 3 * grace))
        << "the party ended with a client attached";
    EXPECT_TRUE(back.wait_for([&] { return on_title(back); })) << back.screen();
    auto gone = Clock::now();
    back.hangup();
    EXPECT_TRUE(wait_party_gone(grace + 20)) << "it ends once that client has gone too";
    EXPECT_GE(seconds_since(gone), grace - 0.2);
}

TEST_F(Grace, ComingBackAndLeavingAgainTheGraceCountsFromTheLastLeave)
{
    // Back one second before the grace from the first leave is over, and
    // gone again at once: counted from the first leave the party would end
    // within three seconds of the second, counted afresh no sooner than six.
    grace = 6;
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    note_server();
    h.hangup();
    ASSERT_TRUE(wait_attached(0));
    const auto first = Clock::now(); // the first leave is no later than this
    EXPECT_FALSE(eventually([&] { return !process_alive(server_pid()); }, grace - 1.0)) << "ended within the grace";
    PtyTerm &back = join();
    ASSERT_TRUE(wait_attached(1)) << back.screen() << back.stderr_text();
    ASSERT_LT(seconds_since(first), grace) << "too slow to come back within the grace period";
    back.hangup();
    ASSERT_TRUE(wait_attached(0));
    const auto last = Clock::now();
    EXPECT_FALSE(eventually([&] { return !process_alive(server_pid()); }, grace - 1.5))
        << "the party ended before a whole grace after the last leave";
    EXPECT_TRUE(wait_party_gone(20)) << "the party ends";
    EXPECT_GE(seconds_since(last), grace - 0.2);
}

struct Leftover {
    const char *name;
    void (*end)(Party &, PtyTerm &host, pid_t server);
};

std::ostream &operator<<(std::ostream &os, const Leftover &l) { return os << l.name; }

class SocketLeftBehind : public Party, public ::testing::WithParamInterface<Leftover> {};

TEST_P(SocketLeftBehind, IsUsedByTheNextParty)
{
    PtyTerm &first = host();
    ASSERT_TRUE(first.wait_for([&] { return on_title(first); })) << first.screen() << first.stderr_text();
    note_server();
    const pid_t old_server = server_pid();
    GetParam().end(*this, first, old_server);
    ASSERT_TRUE(first.wait_exit(nullptr, 10));
    ASSERT_TRUE(eventually([&] { return !process_alive(old_server); }, 10));
    struct stat st{};
    ASSERT_EQ(lstat(sock.c_str(), &st), 0) << "the old socket is still there";
    ASSERT_TRUE(S_ISSOCK(st.st_mode));

    PtyTerm &next = host();
    EXPECT_TRUE(next.wait_for([&] { return on_title(next); })) << next.screen() << next.stderr_text();
    note_server();
    EXPECT_NE(server_pid(), old_server);
    EXPECT_EQ(query("#{session_attached}"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Party, SocketLeftBehind,
    ::testing::Values(Leftover{"ended", [](Party &, PtyTerm &h, pid_t) { h.send("q"); }},
                      Leftover{"crashed", [](Party &, PtyTerm &, pid_t server) { kill(server, SIGKILL); }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
