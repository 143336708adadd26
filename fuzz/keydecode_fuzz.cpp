// Fuzz target: both escape decoders over arbitrary input. Every byte is
// taken at most once, a key never reads more bytes than the longest
// sequence, and the results stay within the key codes cgetc can return.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "conio.h"
#include "keydecode.h"

namespace {

struct Feed {
    const std::uint8_t *data;
    size_t size;
    size_t pos;
    std::vector<int> pushed; // open path: values put back, read again first
};

int next(void *ctx)
{
    auto *f = static_cast<Feed *>(ctx);
    if (!f->pushed.empty()) {
        int v = f->pushed.back();
        f->pushed.pop_back();
        return v;
    }
    if (f->pos >= f->size) {
        f->pos++;
        return conio_no_input;
    }
    return f->data[f->pos++];
}

void push(void *ctx, int v) { static_cast<Feed *>(ctx)->pushed.push_back(v); }

bool valid_key(int k)
{
    return k == -1 || (k >= 0 && k <= 255) || (k >= CONIO_KEY_DOWN && k <= CONIO_KEY_F(12)) || k == CONIO_KEY_DC ||
           k == CONIO_KEY_IC || k == CONIO_KEY_NPAGE || k == CONIO_KEY_PPAGE || k == CONIO_KEY_LL;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    // Closed console: key after key until the input is used up.
    Feed closed{data, size, 0, {}};
    while (closed.pos < size) {
        size_t start = closed.pos;
        int c = data[closed.pos++];
        int k = conio_decode_closed(c, next, &closed);
        if (!valid_key(k) || closed.pos - start > 5 || (k == -1 && closed.pos <= size))
            abort();
    }
    // Open console: each ESC as curses would hand it over.
    Feed open{data, size, 0, {}};
    while (open.pos < size || !open.pushed.empty()) {
        int c = next(&open);
        if (c != CONIO_KEY_ESC)
            continue;
        size_t before = open.pos;
        int k = conio_decode_open_escape(next, push, &open);
        if (!valid_key(k) || k == -1 || open.pushed.size() > 1 || open.pos - before > 2)
            abort();
    }
    return 0;
}
