/* A program that asks for the POSIX.1-2008 interfaces itself: built with
 * pkg-config's words under -Werror, it must meet no other definition of
 * _XOPEN_SOURCE. It also finds the loaded library to be the header's. */
#define _XOPEN_SOURCE 700
#include <conio.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
    int major = -1, minor = -1, patch = -1;
    const char *version = conio_version(&major, &minor, &patch);
    char line[64];
    snprintf(line, sizeof line, "xopen: conio %s\n", version);
    cputs(line);
    /* strnlen is one of the POSIX.1-2008 names that 700 brings */
    return strnlen(version, 16) == strlen(CONIO_VERSION_STRING) && strcmp(version, CONIO_VERSION_STRING) == 0 &&
                   major == CONIO_VERSION_MAJOR && minor == CONIO_VERSION_MINOR && patch == CONIO_VERSION_PATCH
               ? 0
               : 1;
}
