// The escape-sequence tables and the decoders that walk them. Pure: every
// byte comes from the reader the caller passes in.
#include "keydecode.h"

#include <array>
#include <cstddef>

#include "conio.h"

namespace {

struct escape_entry {
    const char *pattern; // the bytes after ESC; '?' any byte, '*' any byte or end of input
    int key;
};

// Closed console. First match in table order wins: an entry that has matched
// all its bytes ends the decoding only when no entry before it is still
// reading, so "[1~" beats the fallback "[1?*", which beats "[?".
// *INDENT-OFF*
constexpr std::array closed_table = {
    escape_entry{"[A", CONIO_KEY_UP},      escape_entry{"[B", CONIO_KEY_DOWN},
    escape_entry{"[C", CONIO_KEY_RIGHT},   escape_entry{"[D", CONIO_KEY_LEFT},
    escape_entry{"[1~", CONIO_KEY_HOME},
    escape_entry{"[11*", CONIO_KEY_F(1)},  escape_entry{"[12*", CONIO_KEY_F(2)},
    escape_entry{"[13*", CONIO_KEY_F(3)},  escape_entry{"[14*", CONIO_KEY_F(4)},
    escape_entry{"[15*", CONIO_KEY_F(5)},  escape_entry{"[17*", CONIO_KEY_F(6)},
    escape_entry{"[18*", CONIO_KEY_F(7)},  escape_entry{"[19*", CONIO_KEY_F(8)},
    escape_entry{"[1?*", 0},
    escape_entry{"[2~", CONIO_KEY_IC},
    escape_entry{"[20*", CONIO_KEY_F(9)},  escape_entry{"[21*", CONIO_KEY_F(10)},
    escape_entry{"[23*", CONIO_KEY_F(11)}, escape_entry{"[24*", CONIO_KEY_F(12)},
    escape_entry{"[2?*", 0},
    escape_entry{"[3~", CONIO_KEY_DC},     escape_entry{"[4~", CONIO_KEY_LL},
    escape_entry{"[5~", CONIO_KEY_PPAGE},  escape_entry{"[6~", CONIO_KEY_NPAGE},
    escape_entry{"[3?", 0}, escape_entry{"[4?", 0}, escape_entry{"[5?", 0}, escape_entry{"[6?", 0},
    escape_entry{"[[A", CONIO_KEY_F(1)},   escape_entry{"[[B", CONIO_KEY_F(2)},
    escape_entry{"[[C", CONIO_KEY_F(3)},   escape_entry{"[[D", CONIO_KEY_F(4)},
    escape_entry{"[[E", CONIO_KEY_F(5)},
    escape_entry{"[[?", 0},
    escape_entry{"[?", 0},
    escape_entry{"OP", CONIO_KEY_F(1)},    escape_entry{"OQ", CONIO_KEY_F(2)},
    escape_entry{"OR", CONIO_KEY_F(3)},    escape_entry{"OS", CONIO_KEY_F(4)},
    escape_entry{"O?", 0},
};

// Open console: curses has already decoded what the terminal description
// knows; these are the few sequences that may still reach cgetc whole.
constexpr std::array open_table = {
    escape_entry{"OP", CONIO_KEY_F(1)}, escape_entry{"OQ", CONIO_KEY_F(2)},
    escape_entry{"OR", CONIO_KEY_F(3)}, escape_entry{"OS", CONIO_KEY_F(4)},
    escape_entry{"[H", CONIO_KEY_HOME}, escape_entry{"[F", CONIO_KEY_LL},
};
// *INDENT-ON*

constexpr std::size_t max_pattern = 4;

constexpr std::size_t length(const char *s)
{
    std::size_t n = 0;
    while (s[n] != '\0')
        n++;
    return n;
}

constexpr bool patterns_fit()
{
    for (const auto &e : closed_table)
        if (length(e.pattern) > max_pattern || length(e.pattern) == 0)
            return false;
    return true;
}
static_assert(patterns_fit(), "escape patterns are 1 to 4 bytes long");

bool matches(char p, int value)
{
    if (p == '*')
        return true;
    if (value == conio_no_input)
        return false;
    return p == '?' || static_cast<unsigned char>(p) == value;
}

} // namespace

static int decode_escape_closed(conio_reader next, void *ctx)
{
    std::array<bool, closed_table.size()> alive;
    alive.fill(true);
    for (std::size_t pos = 0; pos < max_pattern; pos++) {
        int b = next(ctx);
        bool any = false;
        for (std::size_t i = 0; i < closed_table.size(); i++) {
            alive[i] = alive[i] && matches(closed_table[i].pattern[pos], b);
            any = any || alive[i];
        }
        if (!any)
            return pos == 0 ? b : 0; // a plain byte after ESC stands for itself
        bool first = true;
        for (std::size_t i = 0; i < closed_table.size(); i++) {
            if (!alive[i])
                continue;
            bool complete = closed_table[i].pattern[pos + 1] == '\0';
            if (complete && first)
                return closed_table[i].key;
            if (complete)
                alive[i] = false;
            first = false;
        }
    }
    return 0; // not reached: every pattern ends within max_pattern bytes
}

namespace conio_internal {
int conio_decode_closed(int c, conio_reader next, void *ctx)
{
    switch (c) {
    case 8:
    case 127:
        return CONIO_KEY_BACKSPACE;
    case 10:
        return CONIO_KEY_ENTER;
    case CONIO_KEY_ESC:
        return decode_escape_closed(next, ctx);
    default:
        return c;
    }
}

int conio_decode_open_escape(conio_reader next, conio_pusher push, void *ctx)
{
    int v = next(ctx);
    if (v == conio_no_input)
        return CONIO_KEY_ESC;
    bool known = false;
    for (const auto &e : open_table)
        known = known || static_cast<unsigned char>(e.pattern[0]) == v;
    if (!known) {
        push(ctx, v);
        return CONIO_KEY_ESC;
    }
    int w = next(ctx);
    for (const auto &e : open_table)
        if (static_cast<unsigned char>(e.pattern[0]) == v && static_cast<unsigned char>(e.pattern[1]) == w)
            return e.key;
    if (w != conio_no_input) // nothing read is nothing to put back
        push(ctx, w);
    return CONIO_KEY_ESC; // the O or [ is dropped
}
} // namespace conio_internal
