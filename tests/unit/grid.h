// Grid pictures for the rule tests: rows of nine interior cells, '.' empty,
// any other character a settled cell of colour index 5.
#ifndef VORKANZ_GRID_H
#define VORKANZ_GRID_H

#include <initializer_list>
#include <string>

#include "game.h"

constexpr std::uint8_t SETTLED = 5;

// A fresh record: an empty walled grid, out of play, strip 0.
inline player fresh_player()
{
    player p{};
    clear_pf(p);
    p.gameover = 0;
    p.stage = 1;
    p.dropdelay = 4096;
    return p;
}

// Fills the interior of the grid rows from `first` down with the pictures.
inline void draw_rows(player &p, int first, std::initializer_list<const char *> rows)
{
    int r = first;
    for (const char *row : rows) {
        for (int c = 0; c < GRID_WIDTH; c++)
            p.field[r][GRID_LEFT + c] = row[c] == '.' ? CELL_EMPTY : SETTLED;
        r++;
    }
}

// The picture of one grid row's interior: '.' empty, '#' occupied.
inline std::string row_picture(const player &p, int r)
{
    std::string s;
    for (int c = GRID_LEFT; c <= GRID_RIGHT; c++)
        s += p.field[r][c] == CELL_EMPTY ? '.' : '#';
    return s;
}

#endif
