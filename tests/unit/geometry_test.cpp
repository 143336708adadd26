// Where crect, chline, cvline, insline and window draw, at the picture's
// edges too: each case draws on a small console, and the whole picture is
// compared cell by cell with the one expected, with the output position after.
#include <clocale>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

constexpr int COLS = 12;
constexpr int ROWS = 6;

// A case: what it draws on a cleared picture, the picture then (a row of
// COLS cells each, "·" a corner of crect) and the output position.
struct Drawing {
    const char *what;
    void (*draw)();
    const char *picture[ROWS];
    int end_col, end_row;
};

// The cells of a row of a picture: a character of several bytes is one cell.
std::vector<std::string> cells_of(const std::string &row)
{
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < row.size();) {
        std::size_t len = 1;
        while (i + len < row.size() && (static_cast<unsigned char>(row[i + len]) & 0xc0) == 0x80)
            len++;
        cells.push_back(row.substr(i, len));
        i += len;
    }
    return cells;
}

// One cell as a picture shows it: the middle dot, or the bullet of the
// line-drawing set, as "·"; a character of ASCII as itself; else "?".
std::string shown(int col, int row)
{
    cchar_t c;
    mvwin_wch(coniowin, row, col, &c);
    wchar_t w = c.chars[0];
    if (w == 0xb7 || ((c.attr & A_ALTCHARSET) && w == L'~'))
        return "·";
    if (w >= 32 && w < 127)
        return std::string(1, static_cast<char>(w));
    return "?";
}

class Geometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        signal(SIGALRM, open_console_overran);
        alarm(OPEN_CONSOLE_SECONDS);
    }
    void TearDown() override
    {
        alarm(0);
        console_.reset();
        setlocale(LC_ALL, "C");
    }
    // Draws each case on a freshly opened console in the locale, and compares.
    void check(const char *locale, std::initializer_list<Drawing> cases)
    {
        ASSERT_NE(setlocale(LC_ALL, locale), nullptr);
        for (const Drawing &k : cases) {
            console_.reset();
            console_.emplace(fopen("/dev/null", "w"), "xterm", COLS, ROWS);
            ASSERT_TRUE(conio_initialized);
            ASSERT_EQ(getmaxx(coniowin), COLS);
            ASSERT_EQ(getmaxy(coniowin), ROWS);
            k.draw();
            int col = getcurx(coniowin), row = getcury(coniowin);
            std::string want, got;
            for (int r = 0; r < ROWS; r++) {
                ASSERT_EQ(cells_of(k.picture[r]).size(), static_cast<std::size_t>(COLS)) << k.what << ", row " << r;
                want += std::string("|") + k.picture[r] + "|\n";
                got += "|";
                for (int c = 0; c < COLS; c++)
                    got += shown(c, r);
                got += "|\n";
            }
            EXPECT_EQ(got, want) << k.what << " (" << locale << ")";
            EXPECT_EQ(col, k.end_col) << k.what << " (" << locale << "): column after";
            EXPECT_EQ(row, k.end_row) << k.what << " (" << locale << "): row after";
        }
    }

private:
    std::optional<OffscreenConsole> console_;
};

// A letter at the start of every row, to show what a scroll moved.
void letter_rows()
{
    for (int r = 0; r < ROWS; r++)
        cputcxy(0, r, static_cast<char>('a' + r));
}

// Every row full of its own letter, but the bottom-right cell (a write there scrolls).
void text_rows()
{
    for (int r = 0; r < ROWS; r++)
        cputsxy(0, r, std::string(COLS - (r == ROWS - 1), static_cast<char>('a' + r)).c_str());
}

// In each corner one corner cell, lines between them; the sides at the first
// and the last column. Against the edges too, in the bottom-right cell too.
TEST_F(Geometry, CrectDrawsEverySideAndCorner)
{
    for (const char *locale : {"C", "C.UTF-8"})
        check(locale, {
            {"a box of five by four", [] { crect(2, 1, 5, 4); },
             {"            ",
              "  ·---·     ",
              "  |   |     ",
              "  |   |     ",
              "  ·---·     ",
              "            "}, 7, 3},
            {"three by three in the top-left corner", [] { crect(0, 0, 3, 3); },
             {"·-·         ",
              "| |         ",
              "·-·         ",
              "            ",
              "            ",
              "            "}, 3, 1},
            {"two by two: corners alone", [] { crect(4, 2, 2, 2); },
             {"            ",
              "            ",
              "    ··      ",
              "    ··      ",
              "            ",
              "            "}, 5, 3},
            {"one high: the bottom line over the top one", [] { crect(1, 1, 4, 1); },
             {"            ",
              " ·--·       ",
              "            ",
              "            ",
              "            ",
              "            "}, 4, 2},
            {"one wide: the corners side by side, the sides over each other", [] { crect(3, 1, 1, 4); },
             {"            ",
              "   ··       ",
              "   |        ",
              "   |        ",
              "   ··       ",
              "            "}, 4, 3},
            {"against the right edge", [] { crect(7, 0, 5, 3); },
             {"       ·---·",
              "       |   |",
              "       ·---·",
              "            ",
              "            ",
              "            "}, 0, 2},
            {"on the bottom row", [] { crect(0, 3, 5, 3); },
             {"            ",
              "            ",
              "            ",
              "·---·       ",
              "|   |       ",
              "·---·       "}, 5, 4},
            {"in the bottom-right corner: closed, nothing scrolls", [] { letter_rows(); crect(7, 3, 5, 3); },
             {"a           ",
              "b           ",
              "c           ",
              "d      ·---·",
              "e      |   |",
              "f      ·---·"}, 0, 5},
        });
}

// chline writes its dashes as text: they wrap at the right edge, and the one
// written into the bottom-right cell scrolls the picture up a row.
TEST_F(Geometry, ChlineAtTheEdges)
{
    check("C", {
        {"inside a row", [] { gotoxy(2, 1); chline(4); },
         {"            ",
          "  ----      ",
          "            ",
          "            ",
          "            ",
          "            "}, 6, 1},
        {"up to the last column", [] { gotoxy(8, 1); chline(4); },
         {"            ",
          "        ----",
          "            ",
          "            ",
          "            ",
          "            "}, 0, 2},
        {"past the last column: on at the next row", [] { gotoxy(9, 1); chline(5); },
         {"            ",
          "         ---",
          "--          ",
          "            ",
          "            ",
          "            "}, 2, 2},
        {"the last row up to the cell before the last", [] { gotoxy(0, 5); chline(11); },
         {"            ",
          "            ",
          "            ",
          "            ",
          "            ",
          "----------- "}, 11, 5},
        {"into the bottom-right cell: the picture scrolls", [] { letter_rows(); gotoxy(8, 5); chline(4); },
         {"b           ",
          "c           ",
          "d           ",
          "e           ",
          "f       ----",
          "            "}, 0, 5},
        {"zero", [] { gotoxy(3, 2); chline(0); },
         {"            ",
          "            ",
          "            ",
          "            ",
          "            ",
          "            "}, 3, 2},
        {"negative", [] { gotoxy(3, 2); chline(-4); },
         {"            ",
          "            ",
          "            ",
          "            ",
          "            ",
          "            "}, 3, 2},
    });
}

// cvline goes down from the output position and ends right of its last bar.
TEST_F(Geometry, CvlineAtTheEdges)
{
    check("C", {
        {"inside a column", [] { gotoxy(2, 1); cvline(3); },
         {"            ",
          "  |         ",
          "  |         ",
          "  |         ",
          "            ",
          "            "}, 3, 3},
        {"in the last column: each bar wraps", [] { gotoxy(11, 1); cvline(3); },
         {"            ",
          "           |",
          "           |",
          "           |",
          "            ",
          "            "}, 0, 4},
        {"down to the last row", [] { gotoxy(2, 3); cvline(3); },
         {"            ",
          "            ",
          "            ",
          "  |         ",
          "  |         ",
          "  |         "}, 3, 5},
        {"past the last row: it ends there", [] { gotoxy(2, 4); cvline(4); },
         {"            ",
          "            ",
          "            ",
          "            ",
          "  |         ",
          "  |         "}, 3, 5},
        {"down the last column into the bottom-right cell: nothing scrolls",
         [] { letter_rows(); gotoxy(11, 3); cvline(3); },
         {"a           ",
          "b           ",
          "c           ",
          "d          |",
          "e          |",
          "f          |"}, 11, 5},
        {"zero", [] { gotoxy(3, 2); cvline(0); },
         {"            ",
          "            ",
          "            ",
          "            ",
          "            ",
          "            "}, 3, 2},
        {"negative", [] { gotoxy(3, 2); cvline(-2); },
         {"            ",
          "            ",
          "            ",
          "            ",
          "            ",
          "            "}, 3, 2},
    });
}

// insline writes a carriage return and a line feed: to the start of the next
// row, the row left blank from column 0 on (curses clears the rest of a row
// at a line feed); on the last row the picture scrolls up a row.
TEST_F(Geometry, InslineGoesToTheNextRow)
{
    check("C", {
        {"in a row", [] { text_rows(); gotoxy(5, 2); insline(); },
         {"aaaaaaaaaaaa",
          "bbbbbbbbbbbb",
          "            ",
          "dddddddddddd",
          "eeeeeeeeeeee",
          "fffffffffff "}, 0, 3},
        {"on the last row: the top row is lost, a blank row comes in", [] { text_rows(); gotoxy(3, 5); insline(); },
         {"bbbbbbbbbbbb",
          "cccccccccccc",
          "dddddddddddd",
          "eeeeeeeeeeee",
          "            ",
          "            "}, 0, 5},
    });
}

// window only moves to its top-left corner: no clipping, and positions stay
// those of the whole picture.
TEST_F(Geometry, WindowMovesToItsCornerAndClipsNothing)
{
    check("C", {
        {"text runs past its right column and wraps at the picture's edge",
         [] { window(3, 2, 6, 3); cputs("abcdefghijk"); },
         {"            ",
          "            ",
          "   abcdefghi",
          "jk          ",
          "            ",
          "            "}, 2, 3},
        {"gotoxy afterwards counts from the picture's corner", [] { window(3, 2, 6, 3); gotoxy(1, 1); putch('x'); },
         {"            ",
          " x          ",
          "            ",
          "            ",
          "            ",
          "            "}, 2, 1},
        {"a corner off the picture: the position stays", [] { gotoxy(4, 4); window(20, 1, 30, 3); putch('x'); },
         {"            ",
          "            ",
          "            ",
          "            ",
          "    x       ",
          "            "}, 5, 4},
    });
}

} // namespace
