// The playfield grid and the falling piece: pf, block_set/unset,
// block_checkhit_x/y, block_next, block_randomize, clear_pf, collapse_pf.
// These change the record only and draw nothing.
#include <cstdlib>
#include <cstring>

#include "game.h"
#include "shapes.h"

player pf[PLAYERS];

// Grid column of the box's left edge for a column offset: (blkx + offset) mod 256.
static int box_col(const player &p, std::uint8_t offset) { return static_cast<std::uint8_t>(p.blkx + offset); }

// Walks the filled cells of the falling piece with its box at (row, col).
// f returns true to stop the walk; walk_box then returns true.
template <class F>
static bool walk_box(const player &p, int row, int col, F f)
{
    const blockshape &s = myblocks[p.blktype];
    const std::uint8_t *cells = s.rot[p.blkrot];
    for (int r = 0; r < s.size; r++)
        for (int c = 0; c < s.size; c++)
            if (cells[r * s.size + c] != 0 && f(row + r, col + c))
                return true;
    return false;
}

void block_set(player &p, std::uint8_t value)
{
    walk_box(p, p.blky, box_col(p, 3), [&](int r, int c) {
        p.field[r][c] = value;
        return false;
    });
}

void block_unset(player &p) { block_set(p, CELL_EMPTY); }

static std::uint8_t hits(const player &p, int row, int col)
{
    return walk_box(p, row, col, [&](int r, int c) { return p.field[r][c] != CELL_EMPTY; }) ? 1 : 0;
}

std::uint8_t block_checkhit_x(const player &p, std::uint8_t offset) { return hits(p, p.blky, box_col(p, offset)); }

std::uint8_t block_checkhit_y(const player &p, std::uint8_t offset)
{
    return hits(p, static_cast<std::uint8_t>(p.blky + offset), box_col(p, 3));
}

void block_next(player &p)
{
    p.blktype = p.nexttype;
    p.blkcolor = p.nextcolor;
    p.blkx = 4;
    p.blky = 0;
}

// One number gives shape and colour: the colour's low two bits are the shape.
void block_randomize(player &p)
{
    int r = rand();
    p.nexttype = static_cast<std::uint8_t>(r & 3);
    p.nextcolor = static_cast<std::uint8_t>(r & 15);
}

static void fresh_row(std::uint8_t (&row)[GRID_COLS])
{
    for (int c = 0; c < GRID_COLS; c++)
        row[c] = (c >= GRID_LEFT && c <= GRID_RIGHT) ? CELL_EMPTY : CELL_WALL;
}

std::uint8_t clear_pf(player &p)
{
    std::uint8_t empty = 0; // at most 24 * 9 = 216
    for (int r = 0; r <= GRID_LAST_ROW; r++) {
        for (int c = 0; c < GRID_COLS; c++) {
            if (c < GRID_LEFT || c > GRID_RIGHT)
                p.field[r][c] = CELL_WALL;
            else if (p.field[r][c] == CELL_EMPTY)
                empty++;
            else
                p.field[r][c] = CELL_EMPTY;
        }
    }
    for (int r = GRID_LAST_ROW + 1; r < GRID_ROWS; r++)
        std::memset(p.field[r], CELL_WALL, GRID_COLS);
    p.lines = 0;
    return empty;
}

std::uint8_t collapse_pf(player &p)
{
    std::uint8_t removed = 0;
    int r = GRID_LAST_ROW;
    while (r >= 2) { // rows 0 and 1 are never examined
        int filled = 0;
        for (int c = GRID_LEFT; c <= GRID_RIGHT; c++)
            filled += p.field[r][c] != CELL_EMPTY;
        if (filled == 0)
            break;
        if (filled == GRID_WIDTH) {
            std::memmove(p.field[1], p.field[0], static_cast<std::size_t>(r) * GRID_COLS);
            fresh_row(p.field[0]);
            removed++;
            continue; // the same row again: it now holds the row that was above
        }
        r--;
    }
    return removed;
}
