// The grid operations: box-to-grid mapping, collisions at the walls and the
// floor, rebuilding the grid and removing full rows.
#include <gtest/gtest.h>

#include "game.h"
#include "grid.h"
#include "shapes.h"

namespace {

// Sets up a piece or draws rows in a local player record, calls a grid routine and checks its
// result or reads the grid back as pictures. Positions follow one sum: grid column = (blkx + box
// column + GRID_LEFT) modulo 256, where GRID_LEFT is 3. The enumerators must keep their order,
// since their values are stored as piece types.
enum Shape : std::uint8_t { SQUARE, TEE, JAY, BAR };

TEST(Playfield, BlockSetMapsTheBoxOntoGridColumnsModulo256)
{
    player p = fresh_player();
    p.blktype = BAR;
    p.blkrot = 1; // vertical, in the box's column 2
    p.blkx = 254; // -2: the box's two left columns lie over the wall
    p.blky = 10;
    // Box column 2 lands on 254 + 2 + 3 = 259, which is 3 modulo 256, the first interior column.
    block_set(p, 7);
    for (int r = 10; r < 14; r++)
        EXPECT_EQ(row_picture(p, r), "#........") << "row " << r;
    EXPECT_EQ(p.field[10][GRID_LEFT], 7);
    EXPECT_EQ(p.field[10][2], CELL_WALL); // the wall under the empty box cells is left alone
    block_unset(p);
    EXPECT_EQ(row_picture(p, 10), ".........");
}

struct HitCase {
    const char *what;
    std::uint8_t type, rot, blkx, blky;
    bool x_test; // block_checkhit_x, else block_checkhit_y
    // For the column test 3 means in place, 2 one column left and 4 one column right; for the row
    // test 1 means one row down.
    std::uint8_t offset;
    std::uint8_t hit;
};

class Hits : public ::testing::TestWithParam<HitCase> {};

TEST_P(Hits, ReportsWallsAndFloor)
{
    const HitCase &k = GetParam();
    player p = fresh_player();
    p.blktype = k.type;
    p.blkrot = k.rot;
    p.blkx = k.blkx;
    p.blky = k.blky;
    std::uint8_t got = k.x_test ? block_checkhit_x(p, k.offset) : block_checkhit_y(p, k.offset);
    EXPECT_EQ(got, k.hit) << k.what;
}

// Upright, the bar stands in box column 2 at rot 1 but in column 1 at rot 3, so it touches the
// left wall at blkx 254 or 255. Lying, it fills box row 1: at blky 22 it is on row 23, and a step
// down enters the floor at row 24.
INSTANTIATE_TEST_SUITE_P(Playfield, Hits, ::testing::Values(
    HitCase{"vertical bar at blkx 254 (rot 1), left", BAR, 1, 254, 10, true, 2, 1},
    HitCase{"vertical bar at blkx 254 (rot 1), in place", BAR, 1, 254, 10, true, 3, 0},
    HitCase{"vertical bar at blkx 255 (rot 3), left", BAR, 3, 255, 10, true, 2, 1},
    HitCase{"vertical bar at blkx 255 (rot 3), in place", BAR, 3, 255, 10, true, 3, 0},
    HitCase{"vertical bar one column from the left wall", BAR, 3, 0, 10, true, 2, 0},
    HitCase{"vertical bar at the right wall, right", BAR, 1, 6, 10, true, 4, 1},
    HitCase{"vertical bar at the right wall, in place", BAR, 1, 6, 10, true, 3, 0},
    HitCase{"square at the right wall, right", SQUARE, 0, 7, 10, true, 4, 1},
    HitCase{"horizontal bar on the floor", BAR, 0, 2, 22, false, 1, 1},
    HitCase{"horizontal bar a row above the floor", BAR, 0, 2, 21, false, 1, 0},
    HitCase{"T whose empty bottom row lies in the floor", TEE, 0, 3, 22, false, 1, 1},
    HitCase{"T resting on row 23", TEE, 0, 3, 21, false, 1, 0}));

TEST(Playfield, SettledCellsCollideLikeWalls)
{
    player p = fresh_player();
    draw_rows(p, 20, {"....#...."});
    p.blktype = SQUARE;
    p.blkrot = 0;
    p.blkx = 4;
    p.blky = 18; // box rows 18..19, columns 4..5
    EXPECT_EQ(block_checkhit_y(p, 1), 1);
    p.blkx = 5;
    EXPECT_EQ(block_checkhit_y(p, 1), 0);
    // With blkx 5, a step left brings the square's lower left cell onto this one.
    p.field[19][GRID_LEFT + 4] = CELL_WALL; // colour index 1 holds the wall's value
    EXPECT_EQ(block_checkhit_x(p, 2), 1);
}

TEST(Playfield, ClearPfCountsEmptyCellsAndRebuilds)
{
    player p = fresh_player();
    // The count, 24 rows of 9 cells, is taken before the grid is rewritten, so the three cells
    // drawn next lower it to 213.
    EXPECT_EQ(clear_pf(p), 216);
    draw_rows(p, 23, {"###......"});
    p.lines = 9;
    EXPECT_EQ(clear_pf(p), 213);
    EXPECT_EQ(p.lines, 0);
    EXPECT_EQ(row_picture(p, 23), ".........");

    player never{}; // all cells 0: nothing was empty
    EXPECT_EQ(clear_pf(never), 0);
    for (int c = 0; c < GRID_COLS; c++) {
        EXPECT_EQ(never.field[26][c], CELL_WALL);
        EXPECT_EQ(never.field[5][c], (c >= GRID_LEFT && c <= GRID_RIGHT) ? CELL_EMPTY : CELL_WALL);
    }
}

struct CollapseCase {
    const char *what;
    // The list does not own its array, which lives as long as the table the case is initialised
    // in; a copied case must not outlive that table.
    std::initializer_list<const char *> before; // rows 19..23
    int removed;
    std::initializer_list<const char *> after;  // rows 19..23
};

TEST(Playfield, CollapsePfRemovesFullRows)
{
    // In the second case rows 21 and 23 go, so row 22 drops one row to 23 and row 20 drops two to
    // 22.
    const CollapseCase cases[] = {
        {"rows 20 to 23 full",
         {"#........", "#########", "#########", "#########", "#########"}, 4,
         {".........", ".........", ".........", ".........", "#........"}},
        {"rows 21 and 23 full, 22 partial",
         {".........", "..#......", "#########", "#.#.#.#.#", "#########"}, 2,
         {".........", ".........", ".........", "..#......", "#.#.#.#.#"}},
        {"row 23 empty stops at once",
         {"#########", "#########", "#########", "#########", "........."}, 0,
         {"#########", "#########", "#########", "#########", "........."}},
    };
    for (const auto &k : cases) {
        player p = fresh_player();
        draw_rows(p, 19, k.before);
        EXPECT_EQ(collapse_pf(p), k.removed) << k.what;
        int r = 19;
        // The check has already advanced r when its message is built, hence the r - 1 there.
        for (const char *want : k.after)
            EXPECT_EQ(row_picture(p, r++), want) << k.what << ", row " << r - 1;
        for (int c = 0; c < GRID_COLS; c++) // the fresh top row has its walls
            EXPECT_EQ(p.field[0][c], (c >= GRID_LEFT && c <= GRID_RIGHT) ? CELL_EMPTY : CELL_WALL);
    }
}

TEST(Playfield, NextPieceKeepsRotationAndRandomizeSharesTheLowBits)
{
    player p = fresh_player();
    p.blkrot = 3;
    p.nexttype = JAY;
    p.nextcolor = 6;
    // Start values unlike the entry position (4, 0), so the checks below show that block_next sets
    // both.
    p.blkx = 0;
    p.blky = 17;
    block_next(p);
    EXPECT_EQ(p.blktype, JAY);
    EXPECT_EQ(p.blkcolor, 6);
    EXPECT_EQ(p.blkx, 4);
    EXPECT_EQ(p.blky, 0);
    EXPECT_EQ(p.blkrot, 3);
    for (int i = 0; i < 64; i++) {
        block_randomize(p);
        ASSERT_LT(p.nextcolor, 16);
        // Colour 6 goes with type 2, JAY, because 6 & 3 is 2.
        ASSERT_EQ(p.nextcolor & 3, p.nexttype);
    }
}

} // namespace
