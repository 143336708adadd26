// One player's rules, a step per frame: joining, moves and rotation, gravity
// by the game clock, landing, line clears, score, stage and lines, the end of
// a play; and the numbers under the strip and the out notice.
#include "conio.h"
#include "game.h"

constexpr int LINES_PER_STAGE = 25;
constexpr std::uint8_t NUMBER_COLOUR = 14;
constexpr std::uint8_t NOTICE_COLOUR = 15;

// The lines counter: lines still to go in this stage, of 25.
static void draw_lines(const player &p)
{
    gotoxy(p.scrx + 4, 24);
    textcolor(NUMBER_COLOUR);
    cprintf("%2d/%2d", LINES_PER_STAGE - p.lines, LINES_PER_STAGE);
}

std::uint8_t ingame_doplr(player &p)
{
    if (p.gameover) {
        dokeys(p); // ACT_ROTATE starts a play, and this frame goes on with it
        if (p.gameover)
            return 1;
    }
    block_unset(p);
    // In the frame of a join, action still holds ACT_ROTATE: the first piece turns once.
    std::uint8_t act = dokeys(p);
    if (act != ACT_DOWN)
        ingame_dropblock(p);
    p.action = 0;

    if (!block_checkhit_y(p, 1)) {
        block_set(p, p.blkcolor);
        update_pf_block(p);
        return 0;
    }
    // At rest: dealt with in this very frame.
    if (p.blky <= 1) {
        ingame_gameover(p); // the piece stays on screen but not in the grid
        return 1;
    }
    block_set(p, p.blkcolor);
    std::uint8_t n = collapse_pf(p);
    if (n > 0) {
        update_lines(p, n);
        if (p.lines >= LINES_PER_STAGE) {
            update_stage(p, static_cast<std::uint8_t>(p.stage + 1));
            draw_lines(p); // 25 to go, not what was left of the stage before
        }
        update_pf_all(p);
    } else {
        update_pf_block(p);
        update_score(p, 1);
    }
    block_next(p);
    block_randomize(p);
    block_printnext(p);
    return 0;
}

void ingame_init(player &p)
{
    clear_pf(p);
    block_randomize(p);
    block_next(p);
    block_randomize(p);
    block_printnext(p);
    p.blkx = 4;
    p.blky = 0;
    p.score = 0;
    p.stage = 0;
    p.lines = 0;
    p.gameover = 0;
    update_pf_all(p);
    update_score(p, 0);
    update_stage(p, 1);
    update_lines(p, 0); // credits 1: a play starts with score 1
}

void ingame_gameover(player &p)
{
    textcolor(NOTICE_COLOUR);
    cputsxy(p.scrx + 2, 2, "game");
    cputsxy(p.scrx + 2, 4, "over");
    cputsxy(p.scrx + 2, 7, "press");
    cputsxy(p.scrx + 2, 9, "button");
    p.gameover = 1;
}

std::uint8_t dokeys(player &p)
{
    if (p.gameover) {
        if (p.action == ACT_ROTATE) {
            ingame_init(p);
            return 0;
        }
        return p.action;
    }
    switch (p.action) {
    case ACT_LEFT:
        if (!block_checkhit_x(p, 2))
            p.blkx--;
        break;
    case ACT_RIGHT:
        if (!block_checkhit_x(p, 4))
            p.blkx++;
        break;
    case ACT_DOWN:
        if (!block_checkhit_y(p, 1))
            p.blky++;
        break;
    case ACT_ROTATE:
        p.blkrot = (p.blkrot + 1) & 3;
        if (block_checkhit_x(p, 3)) // no kick: a turn that does not fit is refused
            p.blkrot = (p.blkrot - 1) & 3;
        break;
    default:
        break;
    }
    return p.action;
}

void ingame_dropblock(player &p)
{
    std::int32_t t = ticks_get();
    // Wrapping difference: the clock passes 2^31 after about 49 hours.
    auto since = static_cast<std::int32_t>(static_cast<std::uint32_t>(t) - static_cast<std::uint32_t>(p.droptime));
    if (since > p.dropdelay) {
        p.droptime = t;
        if (!block_checkhit_y(p, 1))
            p.blky++;
    }
}

void update_score(player &p, std::uint8_t add)
{
    p.score = static_cast<std::uint16_t>(p.score + add); // wraps at 65536
    gotoxy(p.scrx + 4, 22);
    textcolor(NUMBER_COLOUR);
    cprintf("%05d", p.score);
}

void update_stage(player &p, std::uint8_t s)
{
    p.stage = s;
    p.dropdelay = s > 15 ? 1 : (17 - s) * 256;
    gotoxy(p.scrx + 7, 23);
    textcolor(NUMBER_COLOUR);
    cprintf("%2d", s);
    if (s > 1) {
        std::uint8_t empty = clear_pf(p);
        update_score(p, static_cast<std::uint8_t>(empty - 56)); // 160 for an empty grid; wraps below 56
    }
}

void update_lines(player &p, std::uint8_t n)
{
    p.lines = static_cast<std::uint8_t>(p.lines + n);
    draw_lines(p);
    update_score(p, static_cast<std::uint8_t>(10 * n + 1));
}
