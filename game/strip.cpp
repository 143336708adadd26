// One player's strip on the screen: frame and labels (init_pf), the visible
// grid whole or around the falling piece, and the next-piece preview.
#include "conio.h"
#include "game.h"
#include "shapes.h"

constexpr std::uint8_t FRAME_COLOUR = 15;

// A solid block: a blank in reverse video of the console colour.
static void draw_block(std::uint8_t colour)
{
    textcolor(colour);
    revers(1);
    putch(' ');
    revers(0);
}

// An empty cell is a plain blank in the current colour.
static void draw_cell(std::uint8_t v)
{
    if (v == CELL_EMPTY)
        putch(' ');
    else
        draw_block(colortable[v & 15]);
}

static void draw_row(const player &p, int r)
{
    gotoxy(p.scrx, screen_row(r));
    for (int c = GRID_LEFT; c <= GRID_RIGHT; c++)
        draw_cell(p.field[r][c]);
}

void init_pf(std::uint8_t i)
{
    player &p = pf[i];
    ingame_init(p);
    textcolor(FRAME_COLOUR);
    gotoxy(p.scrx, 21);
    chline(9);
    if (p.scrx == 70) {
        gotoxy(79, 0);
        cvline(24); // stops at row 23: writing (79, 24) would scroll the screen
    } else {
        gotoxy(p.scrx + 9, 0);
        cvline(25);
    }
    cputcxy(p.scrx + 9, 21, '+');
    cputsxy(p.scrx, 24, "next");
    cputsxy(p.scrx + 4, 23, "lvl");
    ingame_gameover(p);
}

void update_pf_all(const player &p)
{
    if (p.gameover)
        return;
    for (int r = GRID_FIRST_VISIBLE; r <= GRID_LAST_ROW; r++)
        draw_row(p, r);
}

// Sideways moves and turns keep the box in its rows and a piece falls at
// most one row a frame, so the box's rows and the one above cover every cell
// a frame can change.
void update_pf_block(const player &p)
{
    if (p.gameover)
        return;
    int size = myblocks[p.blktype].size;
    int y = p.blky;
    if (y + size <= GRID_FIRST_VISIBLE)
        return;
    int first = y <= GRID_FIRST_VISIBLE ? GRID_FIRST_VISIBLE : y - 1;
    int count = y <= GRID_FIRST_VISIBLE ? size : size + 1;
    for (int r = first; r < first + count && r <= GRID_LAST_ROW; r++)
        draw_row(p, r);
}

void block_printnext(const player &p)
{
    const blockshape &s = myblocks[p.nexttype];
    std::uint8_t colour = colortable[p.nextcolor & 15];
    for (int row = 0; row < 2; row++) {
        gotoxy(p.scrx, 22 + row);
        for (int c = 0; c < 4; c++) {
            if (c < s.size && s.rot[0][row * s.size + c] != 0)
                draw_block(colour);
            else
                putch(' ');
        }
    }
}
