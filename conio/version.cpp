// conio_version: the version this library was built as, read at run time.
#include "conio.h"

const char *conio_version(int *major, int *minor, int *patch)
{
    if (major)
        *major = CONIO_VERSION_MAJOR;
    if (minor)
        *minor = CONIO_VERSION_MINOR;
    if (patch)
        *patch = CONIO_VERSION_PATCH;
    return CONIO_VERSION_STRING;
}
