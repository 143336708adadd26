// The game's shared declarations: the player record and its grid, the
// hall-of-fame entry, the action codes, and the functions of each file.
//
// The screen is eight strips of ten columns, player i's strip starting at
// column scrx = 10 * i. A strip shows the player's grid (rows 0..20), a line
// (row 21), the next-piece preview, score, stage and lines counter (rows
// 22..24) and a right border.
//
// The grid is 27 rows by 15 columns. Columns 0..2 and 12..14 are wall in
// every row and rows 24..26 are floor, so every box position a piece can be
// tested at lies inside the grid and no operation checks bounds. Columns
// 3..11 are the nine-cell interior. Rows 0..2 lie above the visible area
// (a new piece enters there); rows 3..23 are shown on screen rows 0..20.
// A cell holds CELL_EMPTY, CELL_WALL, or the colour index 0..15 of a piece;
// every value but CELL_EMPTY is occupied (a piece of colour 1 looks like wall,
// which nothing needs to tell apart).
//
// The falling piece lives in a size x size box; box cell (r, c) lies at grid
// row blky + r, grid column ((blkx + 3) mod 256) + c. blkx counts interior
// columns and goes to 255 or 254 when the box's left columns are empty and
// the piece stands at the left wall.
#ifndef VORKANZ_GAME_H
#define VORKANZ_GAME_H

#include <array>
#include <cstdint>

constexpr int PLAYERS = 8;
constexpr int GRID_ROWS = 27;
constexpr int GRID_COLS = 15;
constexpr int GRID_FIRST_VISIBLE = 3; // grid row shown on screen row 0
constexpr int GRID_LAST_ROW = 23;     // lowest row above the floor
constexpr int GRID_LEFT = 3;          // first interior column
constexpr int GRID_RIGHT = 11;        // last interior column
constexpr int GRID_WIDTH = 9;         // interior cells in a row
constexpr int STRIP_WIDTH = 10;

constexpr std::uint8_t CELL_EMPTY = 255;
constexpr std::uint8_t CELL_WALL = 1;

// One action per player per frame, never combined; 0 is none.
constexpr std::uint8_t ACT_LEFT = 1;
constexpr std::uint8_t ACT_RIGHT = 2;
constexpr std::uint8_t ACT_DOWN = 8;
constexpr std::uint8_t ACT_ROTATE = 16;

struct player {
    std::uint8_t scrx;      // strip's left screen column: 0, 10, ..., 70
    std::uint8_t blkx;      // box column in interior columns, mod 256 (254..7 in play)
    std::uint8_t blky;      // grid row of the box's top row
    std::uint8_t blkrot;    // rotation 0..3; carries over from piece to piece
    std::uint8_t blkcolor;  // colour index 0..15 of the falling piece
    std::uint8_t blktype;   // shape index 0..3 (into myblocks)
    std::uint8_t nextcolor; // colour index of the next piece
    std::uint8_t nexttype;  // shape index of the next piece
    std::uint8_t gameover;  // 1 while out (waiting to join), 0 while playing
    std::uint8_t action;    // this frame's ACT_* or 0
    std::int32_t droptime;  // game clock at the last gravity step; wraps mod 2^32
    std::int32_t dropdelay; // gravity interval in game-clock units
    std::uint8_t lines;     // lines cleared in this stage
    std::uint8_t stage;     // from 1, wraps at 256
    std::uint16_t score;    // wraps at 65536
    std::uint8_t field[GRID_ROWS][GRID_COLS];
};

extern player pf[PLAYERS]; // the eight records, player 0 leftmost

// Screen column of grid column c in a strip, and screen row of grid row r.
constexpr int strip_col(const player &p, int c) { return p.scrx + c - GRID_LEFT; }
constexpr int screen_row(int r) { return r - GRID_FIRST_VISIBLE; }

struct hiscore {
    char name[11];       // exactly 10 characters, blank padded, and a terminator
    std::uint32_t score;
    std::int32_t lines;  // 0..255
    std::int32_t stage;  // 0..255
    std::uint8_t owner;  // player 0..7 who still has to type the name; 255: none
};

constexpr int HISCORES = 10;
constexpr std::uint8_t NO_OWNER = 255;
extern hiscore hiscorelist[HISCORES]; // best first; ties: the older stands higher

// ---- loop.cpp ----
void ingame();

// ---- controller.cpp ----
extern std::uint8_t lastkey; // low 8 bits of the last unclaimed key; 0 none. Never reset.
extern const std::array<std::uint8_t, 4 * PLAYERS> joykeys; // left, right, rotate, down per player
void poll_controller();
std::uint8_t poll_key(std::uint8_t i);
void flushkeys();
int keypressed();

// ---- clock.cpp ----
extern std::int32_t ticks;  // game clock: +256 per whole 20001 units of processor time; wraps mod 2^32
extern std::uint32_t lclk;  // processor-time reading of the previous clock step; wraps mod 2^32
void ticks_reset();
void ticks_do();
std::int32_t ticks_get();

// ---- cpuclock.cpp ----
std::uint32_t cpuclock_read(); // processor time in clock() units, low 32 bits

// ---- playfield.cpp ----
void block_set(player &p, std::uint8_t value);
void block_unset(player &p);
std::uint8_t block_checkhit_x(const player &p, std::uint8_t offset);
std::uint8_t block_checkhit_y(const player &p, std::uint8_t offset);
void block_next(player &p);
void block_randomize(player &p);
std::uint8_t clear_pf(player &p);
std::uint8_t collapse_pf(player &p);

// ---- rules.cpp ----
std::uint8_t ingame_doplr(player &p);
void ingame_init(player &p);
void ingame_gameover(player &p);
std::uint8_t dokeys(player &p);
void ingame_dropblock(player &p);
void update_score(player &p, std::uint8_t add);
void update_stage(player &p, std::uint8_t s);
void update_lines(player &p, std::uint8_t n);

// ---- strip.cpp ----
void init_pf(std::uint8_t i);
void update_pf_all(const player &p);
void update_pf_block(const player &p);
void block_printnext(const player &p);

// ---- title.cpp ----
std::uint8_t title();
void title_printstring(std::uint8_t row, std::uint8_t index, std::int8_t offset);
void title_printcontroller();
std::int8_t title_next_offset(std::int8_t offset); // the logo's scroll step
void cputs_c(const char *s);
void cputsy_c(std::uint8_t row, const char *s);
extern std::uint8_t ccnt; // title frame counter, wraps at 256; never reset

// ---- hiscore.cpp ----
void inithiscore();
int checkifhiscore(std::uint16_t score);
void updatehiscore();
void enterhiscore();
void printhiscores();
void showhiscores();
// One key of the name entry at edit position p (0..10); true on Enter.
bool hiscore_editkey(hiscore &e, int &p, int key);
extern std::uint8_t blinkcnt; // name-entry frame counter, wraps at 256; never reset

#endif
