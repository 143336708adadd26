// A first C++ program on the console library, built by the library tests
// against an installed copy or an embedded source tree. Not on a terminal,
// it runs on the closed console's plain paths.
#include <conio.h>

#include <cstdio>

int main()
{
    char line[64];
    std::snprintf(line, sizeof line, "consumer: conio %s (%d.%d.%d)\n", CONIO_VERSION_STRING,
                  CONIO_VERSION_MAJOR, CONIO_VERSION_MINOR, CONIO_VERSION_PATCH);
    cputs(line);
    return ScreenCols() == 80 && ScreenRows() == 25 ? 0 : 1;
}
