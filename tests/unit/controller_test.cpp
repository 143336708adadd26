// The shared keyboard: one key a frame, claimed by the player whose key it is.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "game.h"

namespace {

// These tests push keys into the curses input queue or set lastkey directly, then check which
// player's action results. poll_controller moves at most one waiting key into lastkey and stores
// an action for each player; poll_key gives a player the action of lastkey and clears it if the
// key is that player's.
class Controller : public OpenConsole {
protected:
    void SetUp() override
    {
        OpenConsole::SetUp();
        // An unclaimed key stays in lastkey, so one left by an earlier test would otherwise carry
        // over into this one.
        lastkey = 0;
    }
    // Keys waiting in the input queue, first to be read first.
    static void type(std::initializer_list<int> keys)
    {
        std::vector<int> v(keys);
        for (auto it = v.rbegin(); it != v.rend(); ++it) // curses' push-back is last in, first out
            cungetc(*it);
    }
    static std::array<std::uint8_t, PLAYERS> actions()
    {
        std::array<std::uint8_t, PLAYERS> a{};
        for (int i = 0; i < PLAYERS; i++)
            a[i] = pf[i].action;
        return a;
    }
};

TEST_F(Controller, EachKeyActsForItsOwnPlayerOnly)
{
    constexpr std::array<std::uint8_t, 4> by_position = {ACT_LEFT, ACT_RIGHT, ACT_ROTATE, ACT_DOWN};
    for (std::size_t i = 0; i < joykeys.size(); i++) {
        lastkey = joykeys[i];
        std::array<std::uint8_t, PLAYERS> got{}, want{};
        // Every player polls the same key, so the owner must get it whatever non-owners asked
        // before.
        for (std::uint8_t p = 0; p < PLAYERS; p++)
            got[p] = poll_key(p);
        // joykeys holds four keys per player in the order of by_position: index 6 is player 1's
        // rotate key.
        want[i / 4] = by_position[i % 4];
        EXPECT_EQ(got, want) << "key '" << joykeys[i] << "'";
        EXPECT_EQ(lastkey, 0) << "claimed";
    }
}

TEST_F(Controller, OneKeyPerFrameInTheOrderTyped)
{
    type({'l', '9', 'e'});
    poll_controller();
    EXPECT_EQ(actions(), (std::array<std::uint8_t, PLAYERS>{ACT_ROTATE, 0, 0, 0, 0, 0, 0, 0}));
    poll_controller();
    EXPECT_EQ(actions(), (std::array<std::uint8_t, PLAYERS>{0, ACT_ROTATE, 0, 0, 0, 0, 0, 0}));
    poll_controller();
    EXPECT_EQ(actions(), (std::array<std::uint8_t, PLAYERS>{0, 0, ACT_ROTATE, 0, 0, 0, 0, 0}));
    poll_controller(); // nothing typed: every action is overwritten with 0
    EXPECT_EQ(actions(), (std::array<std::uint8_t, PLAYERS>{}));
}

TEST_F(Controller, AnUnclaimedKeyLingersAndUpperCaseIsNobodys)
{
    for (int key : {'x', 'A', 'L'}) {
        type({key});
        poll_controller();
        EXPECT_EQ(actions(), (std::array<std::uint8_t, PLAYERS>{})) << char(key);
        // The next key typed replaces the lingering one, so the loop needs no reset.
        EXPECT_EQ(lastkey, key);
        poll_controller(); // still there, still nobody's
        EXPECT_EQ(lastkey, key);
    }
}

TEST_F(Controller, OnlyTheLowEightBitsOfAKeyCount)
{
    // 256 + 109 is 365, whose low byte is 109 again, 'm'.
    type({256 + 'm'});
    poll_controller();
    EXPECT_EQ(pf[7].action, ACT_DOWN);
}

TEST_F(Controller, FlushkeysEmptiesTheQueue)
{
    type({'a', 'b', 'c'});
    // The result is a flag and not a count: three keys wait, yet it is 1.
    EXPECT_EQ(keypressed(), 1);
    flushkeys();
    EXPECT_EQ(keypressed(), 0);
}

} // namespace
