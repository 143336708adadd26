// The shared keyboard: joykeys, lastkey, poll_controller hands at most one
// key a frame to the first player whose key it is; flushkeys, keypressed.
#include "conio.h"
#include "game.h"

std::uint8_t lastkey = 0;

// Four keys a player, in the order left, right, rotate, down.
// *INDENT-OFF*
constexpr std::array<std::uint8_t, 4 * PLAYERS> joykeys = {
    'a', 's', 'l', ' ',  // player 1
    '7', '8', '9', '0',  // player 2
    'q', 'w', 'e', 'r',  // player 3
    'u', 'i', 'o', 'p',  // player 4
    '1', '2', '3', '4',  // player 5
    'g', 'h', 'j', 'k',  // player 6
    '5', '6', 't', 'z',  // player 7
    'v', 'b', 'n', 'm',  // player 8
};
// *INDENT-ON*

constexpr bool keys_unique_and_nonzero()
{
    for (std::size_t i = 0; i < joykeys.size(); i++) {
        if (joykeys[i] == 0)
            return false;
        for (std::size_t j = i + 1; j < joykeys.size(); j++)
            if (joykeys[i] == joykeys[j])
                return false;
    }
    return true;
}
static_assert(keys_unique_and_nonzero(), "no key code twice in joykeys, and none is 0");

constexpr std::array<std::uint8_t, 4> key_actions = {ACT_LEFT, ACT_RIGHT, ACT_ROTATE, ACT_DOWN};

void poll_controller()
{
    if (kbhit())
        lastkey = static_cast<std::uint8_t>(cgetc());
    for (std::uint8_t i = 0; i < PLAYERS; i++)
        pf[i].action = poll_key(i);
}

std::uint8_t poll_key(std::uint8_t i)
{
    for (int k = 0; k < 4; k++) {
        if (lastkey == joykeys[4 * i + k]) {
            lastkey = 0; // claimed: the players after this one see no key
            return key_actions[k];
        }
    }
    return 0;
}

void flushkeys()
{
    while (kbhit())
        cgetc();
}

int keypressed() { return kbhit() ? 1 : 0; }
