// Fuzz target: the name entry's key handling over any sequence of key codes
// (two bytes each). The name stays ten bytes and a terminator, the edit
// position stays within 0..10, and only Enter completes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "conio.h"
#include "game.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    hiscore e{};
    std::memset(e.name, ' ', 10);
    int p = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        int key = data[i] | (data[i + 1] << 8); // 0..65535: characters and special keys alike
        bool done = hiscore_editkey(e, p, key);
        if (done != (key == CONIO_KEY_ENTER) || p < 0 || p > 10 || e.name[10] != '\0')
            abort();
        if (done) {
            std::memset(e.name, ' ', 10);
            p = 0;
        }
    }
    // A resize alone never changes the name.
    hiscore r{};
    std::memset(r.name, ' ', 10);
    int q = 0;
    hiscore_editkey(r, q, CONIO_KEY_RESIZE);
    if (q != 0 || std::memcmp(r.name, "          ", 10) != 0)
        abort();
    return 0;
}
