// What the open console's output calls put into the picture, read back from
// the curses window: cprintf of every length through the one writer, with
// characters of several bytes wherever the formatted text is cut in pieces.
#include <clocale>
#include <cwchar>
#include <string>

#include "fixtures.h"

namespace {

// The wide characters of len cells from (col, row) of the picture, one per cell.
std::wstring cells(int col, int row, int len)
{
    int y = getcury(coniowin), x = getcurx(coniowin);
    std::wstring s;
    for (int c = col; c < col + len; c++) {
        cchar_t ch;
        mvwin_wch(coniowin, row, c, &ch);
        s += ch.chars[0];
    }
    wmove(coniowin, y, x);
    return s;
}

// A console opened in a UTF-8 locale, as a program opens it after
// setlocale(LC_ALL, "").
class Output : public OpenConsole {
protected:
    void SetUp() override
    {
        ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
        OpenConsole::SetUp();
    }
    void TearDown() override
    {
        setlocale(LC_ALL, "C");
        OpenConsole::TearDown();
    }
};

// Texts longer than the stream's buffer reach the writer in pieces; a
// character of two, three or four bytes that a cut splits still shows whole.
TEST_F(Output, ALongCprintfShowsCharactersThatStraddleAPieceWhole)
{
    for (int dots = 500; dots <= 520; dots++) {
        clrscr();
        std::string text(static_cast<size_t>(dots), '.');
        text += "\xc3\xa9\xe2\x82\xac\xc3\xa9\xf0\x9f\x98\x80|"; // é € é 😀 (two cells) |
        gotoxy(0, 0);
        cprintf("%s", text.c_str());
        int at = dots; // the first cell after the dots
        EXPECT_EQ(cells(at % 80, at / 80, 3), L"\u00e9\u20ac\u00e9") << dots;
        at += 3;
        EXPECT_EQ(cells(at % 80, at / 80, 1), L"\U0001F600") << dots;
        at += 2;
        EXPECT_EQ(cells(at % 80, at / 80, 2), L"| ") << dots;
    }
}

// A NUL that the format produces shows as putch shows it, and what follows
// it is written too; an incomplete character at the very end shows in the
// M- form.
TEST_F(Output, CprintfWritesEveryByteItFormats)
{
    gotoxy(0, 3);
    cprintf("a%cb|", 0);
    EXPECT_EQ(text(0, 3, 6), "a^@b| ");
    gotoxy(0, 4);
    cprintf("%s", "ab\xc3");
    EXPECT_EQ(text(0, 4, 6), "abM-C ");
    gotoxy(0, 5);
    std::string text700(699, 'x');
    text700 += "\xe2\x82";
    cprintf("%s", text700.c_str());
    int at = 5 * 80 + 699;
    EXPECT_EQ(text(at % 80, at / 80, 6), "M-b~B ");
}

} // namespace
