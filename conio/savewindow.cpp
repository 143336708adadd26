// csavewindow and crestorewindow: a record of four corners, the library's
// only heap use. Nothing of the screen is saved or drawn.
#include <cstdlib>

#include "conio.h"

struct conio_savedwindow *csavewindow(int left, int top, int right, int bottom)
{
    auto *w = static_cast<conio_savedwindow *>(malloc(sizeof(conio_savedwindow)));
    if (w == nullptr)
        return nullptr;
    *w = conio_savedwindow{left, top, right, bottom};
    return w;
}

void crestorewindow(struct conio_savedwindow *w) { free(w); }
