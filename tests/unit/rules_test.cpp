// One player's rules: joining, moves, gravity, landing, scores and stages,
// and the numbers they draw under the strip.
#include <gtest/gtest.h>

#include <climits>

#include "fixtures.h"
#include "game.h"
#include "grid.h"
#include "shapes.h"

namespace {

enum Shape : std::uint8_t { SQUARE, TEE, JAY, BAR };

class Rules : public OpenConsole {
protected:
    void SetUp() override
    {
        OpenConsole::SetUp();
        p = fresh_player();
        p.scrx = 20;
        ticks = 0;
        p.droptime = 0; // no gravity step until ticks passes dropdelay
    }
    // A piece in play at (blkx, blky), not written into the grid.
    void place(std::uint8_t type, std::uint8_t rot, std::uint8_t x, std::uint8_t y)
    {
        p.blktype = type;
        p.blkrot = rot;
        p.blkcolor = 4;
        p.blkx = x;
        p.blky = y;
    }
    player p;
};

TEST_F(Rules, JoiningTurnsTheFirstPieceOnceInTheSameFrame)
{
    p.blkrot = 2;
    ingame_init(p);
    ingame_gameover(p);
    p.action = ACT_LEFT; // not the rotate key: stays out
    EXPECT_EQ(ingame_doplr(p), 1);
    EXPECT_EQ(p.gameover, 1);

    p.action = ACT_ROTATE;
    EXPECT_EQ(ingame_doplr(p), 0);
    EXPECT_EQ(p.gameover, 0);
    EXPECT_EQ(p.blkrot, 3); // a new play keeps blkrot, and the join's key turns it
    EXPECT_EQ(p.action, 0);
    EXPECT_EQ(p.score, 1);
    EXPECT_EQ(p.stage, 1);
    EXPECT_EQ(p.dropdelay, 4096);
    EXPECT_EQ(text(20, 22, 10), "    00001 ");
    EXPECT_EQ(text(27, 23, 2), " 1");
    EXPECT_EQ(text(24, 24, 5), "25/25");
}

TEST_F(Rules, RotationThatDoesNotFitIsRefusedWithoutAKick)
{
    place(BAR, 0, 2, 21); // horizontal on row 22; upright it would reach the floor
    p.action = ACT_ROTATE;
    dokeys(p);
    EXPECT_EQ(p.blkrot, 0);
    EXPECT_EQ(p.blkx, 2);
    EXPECT_EQ(p.blky, 21);

    place(BAR, 0, 2, 5);
    dokeys(p);
    EXPECT_EQ(p.blkrot, 1);

    place(SQUARE, 3, 7, 22); // in a corner, the square still turns
    dokeys(p);
    EXPECT_EQ(p.blkrot, 0);
}

TEST_F(Rules, DownSuppressesGravityForTheFrame)
{
    place(TEE, 0, 3, 10);
    ticks = 5000; // past dropdelay: gravity is due
    p.action = ACT_DOWN;
    ingame_doplr(p);
    EXPECT_EQ(p.blky, 11); // one row, by the key alone
    EXPECT_EQ(p.droptime, 0);

    ingame_doplr(p); // no key: gravity moves it and restarts the interval
    EXPECT_EQ(p.blky, 12);
    EXPECT_EQ(p.droptime, 5000);
    ingame_doplr(p);
    EXPECT_EQ(p.blky, 12);
}

TEST_F(Rules, GravityWrapsWithTheClock)
{
    place(TEE, 0, 3, 10);
    p.droptime = INT32_MAX - 100;
    ticks = INT32_MIN + 5000; // 5101 later, across the wrap
    ingame_dropblock(p);
    EXPECT_EQ(p.blky, 11);
    EXPECT_EQ(p.droptime, INT32_MIN + 5000);
}

TEST_F(Rules, APieceAtRestSettlesInTheSameFrame)
{
    place(SQUARE, 0, 0, 22); // on the floor
    p.action = ACT_DOWN;     // cannot move: no gravity either, and it settles now
    p.nexttype = BAR;
    p.nextcolor = 3;
    std::uint16_t before = p.score;
    EXPECT_EQ(ingame_doplr(p), 0);
    EXPECT_EQ(row_picture(p, 22), "##.......");
    EXPECT_EQ(row_picture(p, 23), "##.......");
    EXPECT_EQ(p.score, before + 1);
    EXPECT_EQ(p.blktype, BAR); // the next piece is in play at the entry position
    EXPECT_EQ(p.blkx, 4);
    EXPECT_EQ(p.blky, 0);
}

TEST_F(Rules, RestAtBoxRowTwoSettlesAndAtRowOneEndsThePlay)
{
    draw_rows(p, 4, {"#########"});
    place(SQUARE, 0, 4, 2); // box rows 2..3, on row 4
    EXPECT_EQ(ingame_doplr(p), 0);
    EXPECT_EQ(row_picture(p, 2), "....##...");
    EXPECT_EQ(p.gameover, 0);

    player q = fresh_player();
    q.scrx = 30;
    draw_rows(q, 3, {"#########"});
    q.blktype = SQUARE;
    q.blkx = 4;
    q.blky = 1;
    q.blkcolor = 4;
    EXPECT_EQ(ingame_doplr(q), 1);
    EXPECT_EQ(q.gameover, 1);
    EXPECT_EQ(row_picture(q, 1), "........."); // not written back
    EXPECT_EQ(row_picture(q, 2), ".........");
    EXPECT_EQ(text(32, 2, 4), "game");
    EXPECT_EQ(text(32, 9, 6), "button");
}

TEST_F(Rules, ClearingLinesScoresTenPerLinePlusOne)
{
    draw_rows(p, 22, {"..#######", "..#######"});
    place(SQUARE, 0, 0, 20); // grid columns 3..4, rows 20..21: above the gap
    p.action = ACT_DOWN;
    ingame_doplr(p);
    std::uint16_t before = p.score;
    p.action = ACT_DOWN;
    ingame_doplr(p);
    EXPECT_EQ(p.lines, 2);
    EXPECT_EQ(p.score, before + 21);
    EXPECT_EQ(text(24, 24, 5), "23/25");
    EXPECT_EQ(row_picture(p, 23), ".........");
}

TEST_F(Rules, TheStageAdvancesPastTwentyFourLinesWithItsBonus)
{
    draw_rows(p, 20, {".########", ".########", ".########", ".########"});
    place(BAR, 1, 254, 20); // upright in the gap of column 3
    p.lines = 23;
    p.score = 100;
    ingame_doplr(p);
    EXPECT_EQ(p.stage, 2);
    EXPECT_EQ(p.lines, 0); // the two lines beyond 25 do not count
    EXPECT_EQ(p.dropdelay, 15 * 256);
    EXPECT_EQ(p.score, 100 + 41 + 160); // 4 lines, and the bonus of an empty grid
    EXPECT_EQ(text(24, 24, 5), "25/25");
    EXPECT_EQ(text(27, 23, 2), " 2");
}

TEST_F(Rules, StageBonusWrapsBelowFiftySixEmptyCells)
{
    for (int r = 0; r <= GRID_LAST_ROW; r++)
        draw_rows(p, r, {"#########"});
    draw_rows(p, 23, {".........", }); // 9 empty cells
    draw_rows(p, 22, {"#.#######"});   // and one more
    p.score = 0;
    update_stage(p, 5);
    EXPECT_EQ(p.score, 200 + 10);
    EXPECT_EQ(p.dropdelay, 12 * 256);
}

TEST_F(Rules, DropDelayPerStage)
{
    const struct {
        std::uint8_t stage;
        std::int32_t delay;
    } cases[] = {{1, 4096}, {2, 3840}, {15, 512}, {16, 1}, {17, 1}, {255, 1}};
    for (const auto &k : cases) {
        update_stage(p, k.stage);
        EXPECT_EQ(p.dropdelay, k.delay) << "stage " << int(k.stage);
    }
}

TEST_F(Rules, ScoreWrapsAndIsDrawnWithFiveDigits)
{
    p.score = 65535;
    update_score(p, 1);
    EXPECT_EQ(p.score, 0);
    EXPECT_EQ(text(24, 22, 5), "00000");
    p.score = 65530;
    update_lines(p, 1); // 11 points
    EXPECT_EQ(p.score, 5);
}

TEST_F(Rules, SidewaysMovesStopAtWallsAndStack)
{
    place(JAY, 0, 0, 10);
    p.action = ACT_LEFT;
    dokeys(p);
    EXPECT_EQ(p.blkx, 0);
    p.action = ACT_RIGHT;
    dokeys(p);
    EXPECT_EQ(p.blkx, 1);
    draw_rows(p, 11, {"....#...."});
    p.blkx = 1; // J's row 1 covers interior columns 1..3
    dokeys(p);
    EXPECT_EQ(p.blkx, 1);
}

} // namespace
