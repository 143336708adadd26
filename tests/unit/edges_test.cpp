// The edges of the rules and of what a strip draws: the gravity step at its
// delay, refused turns where a shift would fit, full rows removed under a
// filled top, settling after a sideways move, the rows redrawn around a
// moving piece and the preview's colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "game.h"
#include "grid.h"
#include "shapes.h"

namespace {

enum Shape : std::uint8_t { SQUARE, TEE, JAY, BAR };

constexpr int SCRX = 20; // the strip the tests draw in

class Edges : public OpenConsole {
protected:
    void SetUp() override
    {
        OpenConsole::SetUp();
        p = fresh_player();
        p.scrx = SCRX;
        ticks = 0;
        p.droptime = 0;
    }
    void place(std::uint8_t type, std::uint8_t rot, std::uint8_t x, std::uint8_t y, std::uint8_t colour = 4)
    {
        p.blktype = type;
        p.blkrot = rot;
        p.blkcolor = colour;
        p.blkx = x;
        p.blky = y;
    }
    // One screen cell as a picture: '.' a blank on black, a digit (the
    // background's colour number 1..7) a block, else the character itself.
    static char shown(int col, int row)
    {
        chtype c = cell(col, row);
        char ch = static_cast<char>(c & A_CHARTEXT);
        if (ch != ' ')
            return ch;
        int background = static_cast<int>(PAIR_NUMBER(c)) / conio_pair_width();
        return background == 0 ? '.' : static_cast<char>('0' + background);
    }
    static std::string shown_row(int col, int row, int len)
    {
        std::string s;
        for (int c = col; c < col + len; c++)
            s += shown(c, row);
        return s;
    }
    // What a grid row must look like on screen: a block shows its colour
    // reversed, so its background is the console colour's low three bits.
    static std::string grid_row(const player &q, int r)
    {
        std::string s;
        for (int c = GRID_LEFT; c <= GRID_RIGHT; c++) {
            std::uint8_t v = q.field[r][c];
            s += v == CELL_EMPTY ? '.' : static_cast<char>('0' + (colortable[v & 15] & 7));
        }
        return s;
    }
    player p;
};

TEST_F(Edges, GravityWaitsExactlyAtTheDelayAndFallsOneUnitPastItAtEachStage)
{
    for (std::uint8_t stage : {1, 2, 9, 15, 16, 40}) {
        update_stage(p, stage);
        const std::int32_t delay = p.dropdelay;
        place(TEE, 0, 3, 10);
        p.droptime = 70000;
        ticks = 70000 + delay;
        ingame_dropblock(p);
        EXPECT_EQ(p.blky, 10) << "stage " << int(stage) << ": at the delay the piece waits";
        EXPECT_EQ(p.droptime, 70000) << "stage " << int(stage);
        ticks = 70000 + delay + 1;
        ingame_dropblock(p);
        EXPECT_EQ(p.blky, 11) << "stage " << int(stage) << ": one unit past it, it falls";
        EXPECT_EQ(p.droptime, 70000 + delay + 1) << "stage " << int(stage);
    }
}

// Each turn is refused in place, though the piece shifted one column away
// from what blocks it would fit.
struct RefusedTurn {
    const char *what;
    std::uint8_t type, rot, blkx;
    const char *row11; // settled cells in grid row 11, the box's second row
};

TEST_F(Edges, ATurnThatDoesNotFitIsRefusedWhereAShiftWouldMakeItFit)
{
    const RefusedTurn cases[] = {
        {"upright bar at the left wall", BAR, 3, 255, "........."},
        {"upright bar at the right wall", BAR, 1, 6, "........."},
        {"T at the left wall", TEE, 1, 255, "........."},
        {"J at the right wall", JAY, 3, 7, "........."},
        {"upright bar, settled cell on its left", BAR, 3, 3, "...#....."},
        {"upright bar, settled cell on its right", BAR, 3, 3, "......#.."},
    };
    for (const auto &k : cases) {
        p = fresh_player();
        p.scrx = SCRX;
        draw_rows(p, 11, {k.row11});
        place(k.type, k.rot, k.blkx, 10);
        ASSERT_EQ(block_checkhit_x(p, 3), 0) << k.what << ": the piece stands in a free place";
        p.blkrot = (k.rot + 1) & 3;
        const bool shifted_left_fits = block_checkhit_x(p, 2) == 0;
        const bool shifted_right_fits = block_checkhit_x(p, 4) == 0;
        ASSERT_TRUE(block_checkhit_x(p, 3) != 0 && (shifted_left_fits || shifted_right_fits))
            << k.what << ": the turned piece must not fit in place but one column over";
        p.blkrot = k.rot;
        p.action = ACT_ROTATE;
        dokeys(p);
        EXPECT_EQ(p.blkrot, k.rot) << k.what;
        EXPECT_EQ(p.blkx, k.blkx) << k.what;
        EXPECT_EQ(p.blky, 10) << k.what;
    }
}

struct CollapseTop {
    const char *what;
    std::initializer_list<int> full; // grid rows filled completely
    int removed;
};

// Every row from 0 down holds cells (so the removal goes on to the top);
// the rows named are full. Each removed row brings a fresh row in at row 0
// and moves everything above it down.
TEST_F(Edges, CollapseLetsFreshRowsInAtTheTopUnderAFilledTop)
{
    const CollapseTop cases[] = {
        {"row 23 full", {23}, 1},
        {"rows 22 and 23 full", {22, 23}, 2},
        {"rows 5 and 20 full", {5, 20}, 2},
    };
    for (const auto &k : cases) {
        player q = fresh_player();
        for (int r = 0; r <= GRID_LAST_ROW; r++) { // a different partial row on each
            q.field[r][GRID_LEFT + r % GRID_WIDTH] = SETTLED;
            q.field[r][GRID_LEFT + (r + 4) % GRID_WIDTH] = SETTLED;
        }
        for (int r : k.full)
            draw_rows(q, r, {"#########"});
        const player before = q;
        EXPECT_EQ(collapse_pf(q), k.removed) << k.what;
        // The rows that stay, in order, end at row 23; fresh rows fill the top.
        std::vector<int> kept;
        for (int r = 0; r <= GRID_LAST_ROW; r++)
            if (std::find(k.full.begin(), k.full.end(), r) == k.full.end())
                kept.push_back(r);
        int shift = static_cast<int>(k.full.size());
        for (int r = 0; r < shift; r++)
            for (int c = 0; c < GRID_COLS; c++)
                EXPECT_EQ(q.field[r][c], (c >= GRID_LEFT && c <= GRID_RIGHT) ? CELL_EMPTY : CELL_WALL)
                    << k.what << ": row " << r << " is fresh, column " << c;
        for (std::size_t i = 0; i < kept.size(); i++)
            EXPECT_EQ(row_picture(q, shift + static_cast<int>(i)), row_picture(before, kept[i]))
                << k.what << ": row " << shift + static_cast<int>(i) << " holds what was row " << kept[i];
    }
}

TEST_F(Edges, APieceMovedSidewaysOntoARestingPlaceSettlesInThatFrame)
{
    const struct {
        const char *what;
        std::uint8_t action;
        const char *support; // row 22
        const char *settled; // rows 20 and 21 afterwards
    } cases[] = {
        {"left", ACT_LEFT, "...#.....", "...##...."},
        {"right", ACT_RIGHT, "......#..", ".....##.."},
    };
    for (const auto &k : cases) {
        p = fresh_player();
        p.scrx = SCRX;
        draw_rows(p, 22, {k.support});
        place(SQUARE, 0, 4, 20); // interior columns 4 and 5, free below
        ASSERT_EQ(block_checkhit_y(p, 1), 0) << k.what;
        p.nexttype = JAY;
        p.nextcolor = 2;
        std::uint16_t score = p.score;
        p.action = k.action;
        EXPECT_EQ(ingame_doplr(p), 0) << k.what;
        EXPECT_EQ(row_picture(p, 20), k.settled) << k.what;
        EXPECT_EQ(row_picture(p, 21), k.settled) << k.what;
        EXPECT_EQ(p.score, score + 1) << k.what;
        EXPECT_EQ(p.blktype, JAY) << k.what << ": the next piece is in play";
        EXPECT_EQ(p.blky, 0) << k.what;
    }
}

// One frame's step moves the piece; the rows around it are redrawn and show
// the grid exactly: the cells the piece left are blank, wherever it went.
// Rows outside those are not drawn at all.
struct Motion {
    const char *what;
    std::uint8_t type, rot, x, y;
    std::uint8_t action; // 0: gravity moves it
    std::uint8_t x_after, rot_after, y_after;
};

TEST_F(Edges, AMovedPieceLeavesNoTrail)
{
    const Motion cases[] = {
        {"left", TEE, 0, 3, 10, ACT_LEFT, 2, 0, 10},
        {"right", JAY, 1, 3, 10, ACT_RIGHT, 4, 1, 10},
        {"down key", BAR, 1, 3, 10, ACT_DOWN, 3, 1, 11},
        {"gravity", SQUARE, 0, 3, 10, 0, 3, 0, 11},
        {"turn", JAY, 0, 3, 10, ACT_ROTATE, 3, 1, 10},
        {"bar turned upright", BAR, 0, 2, 12, ACT_ROTATE, 2, 1, 12},
        {"falling into the top row", TEE, 0, 3, 2, ACT_DOWN, 3, 0, 3},
        {"upright bar falling low", BAR, 1, 3, 18, ACT_DOWN, 3, 1, 19},
        {"box reaching into the floor", BAR, 0, 1, 20, ACT_DOWN, 1, 0, 21},
    };
    for (const auto &k : cases) {
        p = fresh_player();
        p.scrx = SCRX;
        draw_rows(p, 23, {"#.......#"});
        place(k.type, k.rot, k.x, k.y, 6);
        ticks = k.action == 0 ? p.dropdelay + 1 : 0;
        p.droptime = 0;
        block_set(p, p.blkcolor); // between frames the piece lives in the grid
        update_pf_all(p);
        const int size = myblocks[k.type].size;
        const int first = k.y_after <= GRID_FIRST_VISIBLE ? GRID_FIRST_VISIBLE : k.y_after - 1;
        const int last = std::min(k.y_after + size - 1, GRID_LAST_ROW);
        for (int r = GRID_FIRST_VISIBLE; r <= GRID_LAST_ROW; r++)
            if (r < first || r > last)
                cputsxy(SCRX, screen_row(r), "xxxxxxxxx"); // stays unless drawn over
        p.action = k.action;
        ASSERT_EQ(ingame_doplr(p), 0) << k.what;
        ASSERT_EQ(p.blkx, k.x_after) << k.what;
        ASSERT_EQ(p.blkrot, k.rot_after) << k.what;
        ASSERT_EQ(p.blky, k.y_after) << k.what;
        for (int r = GRID_FIRST_VISIBLE; r <= GRID_LAST_ROW; r++) {
            const std::string want = (r < first || r > last) ? "xxxxxxxxx" : grid_row(p, r);
            EXPECT_EQ(shown_row(SCRX, screen_row(r), GRID_WIDTH), want) << k.what << ", grid row " << r;
        }
    }
}

TEST_F(Edges, ThePreviewShowsTheNextPieceInItsOwnColour)
{
    const struct {
        std::uint8_t type, colour;
        const char *top, *bottom; // '#' a block of the colour
    } cases[] = {
        {SQUARE, 4, "##..", "##.."},
        {TEE, 5, ".#..", "###."},
        {JAY, 2, "#...", "###."},
        {BAR, 15, "....", "####"},
    };
    for (const auto &k : cases) {
        p.blktype = static_cast<std::uint8_t>((k.type + 1) % 4); // the falling piece is another
        p.blkcolor = 6;
        p.nexttype = k.type;
        p.nextcolor = k.colour;
        const char block = static_cast<char>('0' + (colortable[k.colour] & 7));
        ASSERT_NE(block, static_cast<char>('0' + (colortable[p.blkcolor] & 7)));
        block_printnext(p);
        for (int row = 0; row < 2; row++) {
            std::string want = row == 0 ? k.top : k.bottom;
            for (char &c : want)
                c = c == '#' ? block : '.';
            EXPECT_EQ(shown_row(SCRX, 22 + row, 4), want) << "shape " << int(k.type) << ", preview row " << row;
        }
    }
}

} // namespace
