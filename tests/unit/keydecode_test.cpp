// The escape decoders of cgetc, on both paths, as one table each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conio.h"
#include "keydecode.h"

namespace {

// Bytes to read; past their end the reader reports no input.
struct Feed {
    std::string bytes;
    size_t pos = 0;
    std::vector<int> pushed;
};

int next(void *ctx)
{
    auto *f = static_cast<Feed *>(ctx);
    if (f->pos >= f->bytes.size()) {
        f->pos++; // an end-of-input reading still counts as a read
        return conio_no_input;
    }
    return static_cast<unsigned char>(f->bytes[f->pos++]);
}

void push(void *ctx, int v) { static_cast<Feed *>(ctx)->pushed.push_back(v); }

struct ClosedCase {
    std::string bytes; // the key's bytes, the first one included
    int key;
    size_t reads;      // bytes taken after the first one (end of input counted)
};

TEST(KeyDecode, ClosedConsoleTable)
{
    const std::string E = "\x1b";
    const ClosedCase cases[] = {
        {"a", 'a', 0}, {"\x08", CONIO_KEY_BACKSPACE, 0}, {"\x7f", CONIO_KEY_BACKSPACE, 0},
        {"\n", 13, 0}, {"\r", 13, 0}, {std::string(1, '\0'), 0, 0}, {"\xff", 255, 0},
        {E + "[A", CONIO_KEY_UP, 2}, {E + "[B", CONIO_KEY_DOWN, 2},
        {E + "[C", CONIO_KEY_RIGHT, 2}, {E + "[D", CONIO_KEY_LEFT, 2},
        {E + "[1~", CONIO_KEY_HOME, 3},
        {E + "[11~", CONIO_KEY_F(1), 4}, {E + "[12~", CONIO_KEY_F(2), 4}, {E + "[13~", CONIO_KEY_F(3), 4},
        {E + "[14~", CONIO_KEY_F(4), 4}, {E + "[15~", CONIO_KEY_F(5), 4}, {E + "[17~", CONIO_KEY_F(6), 4},
        {E + "[18~", CONIO_KEY_F(7), 4}, {E + "[19~", CONIO_KEY_F(8), 4},
        {E + "[15x", CONIO_KEY_F(5), 4}, // the last byte is read unseen
        {E + "[16~", 0, 4}, {E + "[1x~", 0, 4},
        {E + "[2~", CONIO_KEY_IC, 3},
        {E + "[20~", CONIO_KEY_F(9), 4}, {E + "[21~", CONIO_KEY_F(10), 4},
        {E + "[23~", CONIO_KEY_F(11), 4}, {E + "[24~", CONIO_KEY_F(12), 4}, {E + "[22~", 0, 4},
        {E + "[3~", CONIO_KEY_DC, 3}, {E + "[4~", CONIO_KEY_LL, 3},
        {E + "[5~", CONIO_KEY_PPAGE, 3}, {E + "[6~", CONIO_KEY_NPAGE, 3},
        {E + "[3x", 0, 3}, {E + "[6;", 0, 3},
        {E + "[[A", CONIO_KEY_F(1), 3}, {E + "[[E", CONIO_KEY_F(5), 3}, {E + "[[F", 0, 3},
        {E + "[x", 0, 2}, {E + "[7", 0, 2},
        {E + "OP", CONIO_KEY_F(1), 2}, {E + "OS", CONIO_KEY_F(4), 2}, {E + "OT", 0, 2},
        {E + "x", 'x', 1}, {E + E, 27, 1},
        // End of input at each position.
        {E, -1, 1}, {E + "[", 0, 2}, {E + "[1", 0, 3}, {E + "[11", CONIO_KEY_F(1), 4},
        {E + "[1x", 0, 4}, {E + "[2", 0, 3}, {E + "[3", 0, 3}, {E + "[[", 0, 3}, {E + "O", 0, 2},
    };
    for (const auto &k : cases) {
        Feed f{k.bytes.substr(1), 0, {}};
        int got = conio_decode_closed(static_cast<unsigned char>(k.bytes[0]), next, &f);
        std::string shown;
        for (char c : k.bytes)
            shown += c == 27 ? std::string("ESC ") : std::string(1, c) + " ";
        EXPECT_EQ(got, k.key) << shown;
        EXPECT_EQ(f.pos, k.reads) << shown;
    }
    Feed none{"", 0, {}};
    EXPECT_EQ(conio_decode_closed(-1, next, &none), -1);
    EXPECT_EQ(none.pos, 0u);
}

struct OpenCase {
    std::string after; // what curses returns after ESC, past it nothing (ERR)
    int key;
    std::vector<int> pushed;
    size_t reads;
};

TEST(KeyDecode, OpenConsoleTable)
{
    const OpenCase cases[] = {
        {"", 27, {}, 1},
        {"OP", CONIO_KEY_F(1), {}, 2}, {"OQ", CONIO_KEY_F(2), {}, 2},
        {"OR", CONIO_KEY_F(3), {}, 2}, {"OS", CONIO_KEY_F(4), {}, 2},
        {"[H", CONIO_KEY_HOME, {}, 2}, {"[F", CONIO_KEY_LL, {}, 2},
        {"[X", 27, {'X'}, 2}, {"OX", 27, {'X'}, 2},
        {"[", 27, {}, 2}, {"O", 27, {}, 2}, // nothing after it: nothing to put back
        {"x", 27, {'x'}, 1}, {"\x1b", 27, {27}, 1},
    };
    for (const auto &k : cases) {
        Feed f{k.after, 0, {}};
        EXPECT_EQ(conio_decode_open_escape(next, push, &f), k.key) << "ESC " << k.after;
        EXPECT_EQ(f.pushed, k.pushed) << "ESC " << k.after;
        EXPECT_EQ(f.pos, k.reads) << "ESC " << k.after;
    }
}

} // namespace
