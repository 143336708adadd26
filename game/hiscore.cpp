// The hall of fame: ten best scores kept in memory for the run, the
// insertion after a game, the name entry and the table screen.
#include <cstring>

#include "conio.h"
#include "game.h"

hiscore hiscorelist[HISCORES];

constexpr int NAME_LEN = 10;
constexpr int TABLE_COL = 29;
constexpr int TABLE_ROW = 6;
constexpr int NAME_COL = 35;
constexpr int PROMPT_ROW = 18;
constexpr char NAME_PLACEHOLDER = '?';

std::uint8_t blinkcnt = 0; // frames of the name entry, wraps at 256; never reset. Sets the blink and the key pace

static void blank_name(hiscore &e)
{
    std::memset(e.name, ' ', NAME_LEN);
    e.name[NAME_LEN] = '\0';
}

// Names keep every byte typed; on screen each byte is exactly one cell, so
// a control or high byte shows as a placeholder and never reaches the
// terminal as itself.
static char shown_char(char c)
{
    auto u = static_cast<unsigned char>(c);
    return (u >= 32 && u < 127) ? c : NAME_PLACEHOLDER;
}

static void shown_name(const hiscore &e, char (&out)[NAME_LEN + 1])
{
    for (int i = 0; i < NAME_LEN; i++)
        out[i] = shown_char(e.name[i]);
    out[NAME_LEN] = '\0';
}

void inithiscore()
{
    for (hiscore &e : hiscorelist) {
        blank_name(e);
        e.score = 1;
        e.lines = 0;
        e.stage = 1;
        e.owner = NO_OWNER;
    }
}

int checkifhiscore(std::uint16_t score) { return score > hiscorelist[HISCORES - 1].score ? 1 : 0; }

void updatehiscore()
{
    for (std::uint8_t i = 0; i < PLAYERS; i++) {
        std::uint16_t s = pf[i].score;
        if (!checkifhiscore(s))
            continue;
        int pos = HISCORES - 1;
        while (pos > 0 && hiscorelist[pos - 1].score < s) // a tie stays above the newcomer
            pos--;
        std::memmove(&hiscorelist[pos + 1], &hiscorelist[pos], sizeof(hiscore) * (HISCORES - 1 - pos));
        hiscore &e = hiscorelist[pos];
        blank_name(e);
        e.score = s;
        e.lines = pf[i].lines;
        e.stage = pf[i].stage;
        e.owner = i;
    }
}

void printhiscores()
{
    textcolor(14);
    cputsy_c(2, "Zelkon Hall of Fame");
    textcolor(4);
    cputsy_c(4, "score name stage+lines");
    textcolor(15);
    for (int n = 0; n < HISCORES; n++) {
        const hiscore &e = hiscorelist[n];
        char name[NAME_LEN + 1];
        shown_name(e, name);
        gotoxy(TABLE_COL, TABLE_ROW + n);
        cprintf("%5u %10s %2d+%2d", static_cast<unsigned>(e.score), name, static_cast<int>(e.stage),
                static_cast<int>(e.lines));
    }
}

// Applies one key of the name entry to the name at edit position p.
// Returns true when the name is complete (Enter).
bool hiscore_editkey(hiscore &e, int &p, int key)
{
    if (key == CONIO_KEY_ENTER)
        return true;
    if (key == CONIO_KEY_RESIZE) // the terminal changed size: not a key
        return false;
    if (key == CONIO_KEY_DC) {
        if (p > 0)
            p--;
        e.name[p] = ' ';
        return false;
    }
    if (p <= NAME_LEN - 1)
        e.name[p++] = static_cast<char>(key & 0xff);
    return false;
}

static void enter_name(std::uint8_t i, int n)
{
    hiscore &e = hiscorelist[n];
    textcolor(15);
    gotoxy(TABLE_COL, PROMPT_ROW);
    cprintf("Player %d - enter name", i + 1);
    blank_name(e);
    int p = 0;
    for (;;) {
        char name[NAME_LEN + 1];
        shown_name(e, name);
        textcolor(15);
        cclearxy(NAME_COL, TABLE_ROW + n, NAME_LEN + 1);
        cputsxy(NAME_COL, TABLE_ROW + n, name);
        int key;
        for (;;) {
            waitvblank();
            gotoxy(NAME_COL + p, TABLE_ROW + n);
            // After ten characters the cell just past the name blinks blank.
            char c = p < NAME_LEN ? shown_char(e.name[p]) : ' ';
            if (blinkcnt & 32) {
                textcolor(15);
                putch(c);
            } else {
                textcolor(14);
                revers(1);
                putch(c);
                revers(0);
            }
            blinkcnt++;
            if (keypressed() && blinkcnt % 8 == 0) { // one key every 8 frames at most
                key = cgetc();
                break;
            }
        }
        if (hiscore_editkey(e, p, key))
            break;
    }
    e.owner = NO_OWNER;
    pf[i].score = 0;
    pf[i].stage = 1;
    pf[i].lines = 0;
}

void enterhiscore()
{
    for (std::uint8_t i = 0; i < PLAYERS; i++) {
        flushkeys(); // keys typed before the prompt do not count
        for (int n = 0; n < HISCORES; n++)
            if (hiscorelist[n].owner == i)
                enter_name(i, n);
        gotoxy(TABLE_COL, PROMPT_ROW);
        cclear(51);
        printhiscores();
    }
}

void showhiscores()
{
    clrscr();
    updatehiscore();
    printhiscores();
    enterhiscore();
    flushkeys();
    // Until a key is typed: a change of the terminal's size is none.
    while (!(keypressed() && cgetc() != CONIO_KEY_RESIZE))
        waitvblank();
    flushkeys();
}
