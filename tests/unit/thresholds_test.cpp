// The rules at their exact counts, on both sides of each limit: the clear
// that completes a stage's 25 lines and the one a line short, the stage
// bonus at its wrap, scores at their digit limits, the pace of the stages
// around the fastest, and the hall of fame's last row.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_cpuclock.h"
#include "fixtures.h"
#include "game.h"
#include "grid.h"
#include "shapes.h"

namespace {

enum Shape : std::uint8_t { SQUARE, TEE, JAY, BAR };

constexpr int SCRX = 30; // the strip the tests draw in

std::string five_digits(int n)
{
    char s[16];
    std::snprintf(s, sizeof s, "%05d", n);
    return s;
}

class Thresholds : public OpenConsole {
protected:
    void SetUp() override
    {
        OpenConsole::SetUp();
        p = fresh_player();
        p.scrx = SCRX;
        ticks = 0;
        p.droptime = 0; // no gravity step until ticks passes dropdelay
    }
    // Cells of the strip's grid that show a block: a blank on a coloured background.
    static int blocks_shown()
    {
        int n = 0;
        for (int r = 0; r <= screen_row(GRID_LAST_ROW); r++)
            for (int c = SCRX; c < SCRX + GRID_WIDTH; c++)
                n += static_cast<int>(PAIR_NUMBER(cell(c, r))) / conio_pair_width() != 0;
        return n;
    }
    static int cells_settled(const player &q)
    {
        int n = 0;
        for (int r = 0; r <= GRID_LAST_ROW; r++)
            for (int c = GRID_LEFT; c <= GRID_RIGHT; c++)
                n += q.field[r][c] != CELL_EMPTY;
        return n;
    }
    player p;
};

// An upright bar lands in the gap of column 0 of the bottom rows, which are
// otherwise full, and clears `cleared` of them; its other cells stay.
struct StageCase {
    int lines_before, cleared;
    bool advances;
};

TEST_F(Thresholds, TheClearThatCompletesTwentyFiveLinesAdvancesTheStageAtOnce)
{
    const StageCase cases[] = {
        {24, 1, true}, {23, 1, false}, {23, 2, true}, {22, 2, false}, {21, 4, true}, {20, 4, false}, {22, 4, true},
    };
    for (const auto &k : cases) {
        const std::string what = std::to_string(k.lines_before) + " lines and " + std::to_string(k.cleared) + " more";
        p = fresh_player();
        p.scrx = SCRX;
        update_stage(p, 1);
        for (int r = GRID_LAST_ROW - k.cleared + 1; r <= GRID_LAST_ROW; r++)
            draw_rows(p, r, {".########"});
        p.blktype = BAR;
        p.blkrot = 1;
        p.blkcolor = 4;
        p.blkx = 254; // upright in column 0, rows 20..23: on the floor
        p.blky = 20;
        p.lines = static_cast<std::uint8_t>(k.lines_before);
        p.score = 1000;
        update_pf_all(p);
        ASSERT_EQ(ingame_doplr(p), 0) << what;
        const int left_of_bar = 4 - k.cleared;
        const int empty_after_clear = 216 - left_of_bar; // the bonus counts what the clear left empty
        const int points = 10 * k.cleared + 1 + (k.advances ? empty_after_clear - 56 : 0);
        EXPECT_EQ(p.score, 1000 + points) << what;
        EXPECT_EQ(text(SCRX + 4, 22, 5), five_digits(1000 + points)) << what;
        if (k.advances) {
            EXPECT_EQ(p.stage, 2) << what;
            EXPECT_EQ(p.lines, 0) << what;
            EXPECT_EQ(p.dropdelay, 15 * 256) << what;
            EXPECT_EQ(cells_settled(p), 0) << what << ": the grid is emptied";
            EXPECT_EQ(blocks_shown(), 0) << what << ": and shown empty";
            EXPECT_EQ(text(SCRX + 7, 23, 2), " 2") << what;
            EXPECT_EQ(text(SCRX + 4, 24, 5), "25/25") << what;
        } else {
            EXPECT_EQ(p.stage, 1) << what;
            EXPECT_EQ(p.lines, k.lines_before + k.cleared) << what;
            EXPECT_EQ(p.dropdelay, 16 * 256) << what;
            EXPECT_EQ(cells_settled(p), left_of_bar) << what << ": the bar's cells above the cleared rows stay";
            EXPECT_EQ(blocks_shown(), left_of_bar) << what;
            EXPECT_EQ(text(SCRX + 7, 23, 2), " 1") << what;
            EXPECT_EQ(text(SCRX + 4, 24, 5), " " + std::to_string(25 - p.lines) + "/25") << what;
        }
    }
}

// (E - 56) mod 256, E the empty interior cells of rows 0..23.
TEST_F(Thresholds, TheStageBonusAtItsWrap)
{
    const struct {
        int empty, bonus;
    } cases[] = {{216, 160}, {57, 1}, {56, 0}, {55, 255}, {0, 200}};
    for (const auto &k : cases) {
        p = fresh_player();
        p.scrx = SCRX;
        int filled = 216 - k.empty;
        for (int r = GRID_LAST_ROW; r >= 0 && filled > 0; r--)
            for (int c = GRID_LEFT; c <= GRID_RIGHT && filled > 0; c++, filled--)
                p.field[r][c] = SETTLED;
        p.score = 0;
        update_stage(p, 3);
        EXPECT_EQ(p.score, k.bonus) << k.empty << " empty cells";
        EXPECT_EQ(cells_settled(p), 0) << k.empty << " empty cells";
    }
}

// The strip shows the score in five digits; the hall of fame in a field of
// five; 65535 is the last score before the count starts again at 0.
TEST_F(Thresholds, ScoresAtTheirDigitLimits)
{
    const struct {
        std::uint16_t before;
        std::uint8_t add;
        std::uint16_t after;
        const char *strip, *table;
    } cases[] = {
        {9998, 1, 9999, "09999", " 9999"},
        {9999, 1, 10000, "10000", "10000"},
        {65534, 1, 65535, "65535", "65535"},
        {65535, 1, 0, "00000", "    0"},
        {65530, 11, 5, "00005", "    5"},
        {65400, 255, 119, "00119", "  119"},
    };
    for (const auto &k : cases) {
        p.score = k.before;
        cputsxy(SCRX + 9, 22, "+"); // the strip's border, just after the score
        update_score(p, k.add);
        EXPECT_EQ(p.score, k.after) << k.before << " + " << int(k.add);
        EXPECT_EQ(text(SCRX + 4, 22, 6), std::string(k.strip) + "+") << k.before << " + " << int(k.add);
        inithiscore();
        hiscorelist[0].score = k.after;
        printhiscores();
        EXPECT_EQ(text(29, 6, 6), std::string(k.table) + " ") << k.after;
    }
}

// One clock step a frame: a piece falls a row every 18 - stage frames up to
// stage 15, and every frame from stage 16 on.
TEST_F(Thresholds, ThePaceOfTheStagesAroundTheFastest)
{
    const struct {
        std::uint8_t stage;
        int frames_per_row;
    } cases[] = {{1, 17}, {2, 16}, {14, 4}, {15, 3}, {16, 1}, {17, 1}, {255, 1}};
    for (const auto &k : cases) {
        p = fresh_player();
        p.scrx = SCRX;
        update_stage(p, k.stage);
        p.blktype = TEE;
        p.blkrot = 0;
        p.blkcolor = 4;
        p.blkx = 3;
        p.blky = 3;
        block_set(p, p.blkcolor);
        lclk = fake_cpu_now = 0;
        ticks = 1000;
        p.droptime = ticks;
        std::vector<int> drops; // the frames in which the piece moved down
        for (int frame = 1; frame <= 3 * k.frames_per_row + 1 && drops.size() < 3; frame++) {
            std::uint8_t row = p.blky;
            ASSERT_EQ(ingame_doplr(p), 0);
            if (p.blky != row)
                drops.push_back(frame);
            fake_cpu_now += 21000; // a frame of busy waiting
            ticks_do();
        }
        ASSERT_EQ(drops.size(), 3u) << "stage " << int(k.stage);
        EXPECT_EQ(drops[0], k.frames_per_row + 1) << "stage " << int(k.stage) << ": the first row";
        EXPECT_EQ(drops[1] - drops[0], k.frames_per_row) << "stage " << int(k.stage);
        EXPECT_EQ(drops[2] - drops[1], k.frames_per_row) << "stage " << int(k.stage);
    }
}

// The tenth entry's score does not enter; one more takes the last row and
// pushes the old last entry out; the top is taken by a higher score alone.
TEST_F(Thresholds, TheHallOfFamesLastRow)
{
    const struct {
        std::uint16_t score;
        int row; // where it stands, -1: not in the table
    } cases[] = {{10, -1}, {11, 9}, {20, 9}, {21, 8}, {100, 1}, {101, 0}, {65535, 0}};
    for (const auto &k : cases) {
        inithiscore();
        for (int n = 0; n < HISCORES; n++)
            hiscorelist[n].score = 100 - 10 * n;
        for (player &q : pf)
            q = player{};
        pf[6].score = k.score;
        pf[6].stage = 3;
        pf[6].lines = 7;
        EXPECT_EQ(checkifhiscore(k.score), k.row >= 0 ? 1 : 0) << k.score;
        updatehiscore();
        std::string table;
        for (const hiscore &e : hiscorelist)
            table += std::to_string(e.score) + (e.owner == 6 ? "@ " : " ");
        std::string want;
        for (int n = 0, old = 0; n < HISCORES; n++)
            want += n == k.row ? std::to_string(k.score) + "@ " : std::to_string(100 - 10 * old++) + " ";
        EXPECT_EQ(table, want) << k.score;
        if (k.row >= 0) {
            EXPECT_EQ(hiscorelist[k.row].stage, 3) << k.score;
            EXPECT_EQ(hiscorelist[k.row].lines, 7) << k.score;
        }
        printhiscores();
        // The last row: the newcomer, or the old tenth entry, or the old ninth pushed down.
        const std::string last_score = k.row == 9 ? std::to_string(k.score) : k.row < 0 ? "10" : "20";
        EXPECT_EQ(text(29, 15, 5), std::string(5 - last_score.size(), ' ') + last_score) << k.score;
        EXPECT_EQ(text(46, 15, 5), k.row == 9 ? " 3+ 7" : " 1+ 0") << k.score;
    }
}

} // namespace
