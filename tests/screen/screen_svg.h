// A terminal screen as a picture: every cell with its character, colours,
// bold and reverse, drawn as SVG in a terminal's font and palette, with the
// cells also kept in the file in a form that reads back exactly; and the
// cell-by-cell comparison of two such screens.
#ifndef VORKANZ_SCREEN_SVG_H
#define VORKANZ_SCREEN_SVG_H

#include <string>
#include <vector>

#include "pty_vterm.h" // Cell

struct ScreenPicture {
    int cols = 0;
    int rows = 0;
    std::string term;          // the TERM the screen was taken on
    std::string title;         // what the picture shows, in words
    std::vector<Cell> cells;   // rows x cols, row by row; a blank cell holds " "
    std::vector<bool> masked;  // rows x cols: cells left out of the comparison

    ScreenPicture() = default;
    ScreenPicture(int cols_, int rows_) : cols(cols_), rows(rows_), cells(cols_ * rows_), masked(cols_ * rows_) {}
    Cell &at(int col, int row) { return cells[row * cols + col]; }
    const Cell &at(int col, int row) const { return cells[row * cols + col]; }
    void mask_row(int row, int from = 0, int to = -1); // to: the last column, -1 for the row's end
};

std::string picture_svg(const ScreenPicture &p);

// Reads the cells back from a file that picture_svg wrote. On failure, false
// with the reason in error.
bool parse_picture_svg(const std::string &svg, ScreenPicture &out, std::string &error);

// The cells, masked in neither picture, where the fresh one differs from
// the committed one, one line each ("row 3, column 12: ..."). A difference of size
// is one line of its own.
std::vector<std::string> picture_differences(const ScreenPicture &committed, const ScreenPicture &fresh);

// A cell in words, for difference reports: 'x' fg 7 bg -1 bold reverse.
std::string describe_cell(const Cell &c);

#endif
