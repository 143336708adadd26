// The escape-sequence decoders of cgetc, as pure functions over a reader:
// keyboard.cpp reads bytes, these decide what they mean.
#ifndef CONIO_KEYDECODE_H
#define CONIO_KEYDECODE_H

namespace conio_internal {

// Returns the next value: a byte 0..255 (or any key code, open path), or
// conio_no_input (-1: EOF on the closed path, ERR on the open path).
using conio_reader = int (*)(void *ctx);
// Puts a value back so that the next read (of the caller's caller) sees it.
using conio_pusher = void (*)(void *ctx, int value);

constexpr int conio_no_input = -1;

// Closed console: what the first byte c of a key means. Reads the rest of an
// escape sequence through next, exactly as many bytes as the table looks at.
int conio_decode_closed(int c, conio_reader next, void *ctx);

// Open console: the key after curses returned ESC (27). Reads at most two
// more values; a value that ends no known sequence is pushed back.
int conio_decode_open_escape(conio_reader next, conio_pusher push, void *ctx);

} // namespace conio_internal

using namespace conio_internal;

#endif
