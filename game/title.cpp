// The title screen: the scrolling, colour-cycling logo, the version line, the
// menu with its blinking last line, the credits and the key chart; and the
// centring routines cputs_c and cputsy_c.
#include <cstring>

#include "conio.h"
#include "game.h"
#include "shapes.h"

constexpr int LOGO_ROWS = 7;
constexpr int LOGO_WIDTH = 48;
constexpr int SCREEN_WIDTH = 80;

// *INDENT-OFF*
constexpr const char *titlestrings[LOGO_ROWS] = {
    "##  ##  ####  #####  ##  ##  ####  ##  ## ######",
    "##  ## ##  ## ##  ## ## ##  ##  ## ### ##     ##",
    "##  ## ##  ## ##  ## ####   ##  ## ######    ## ",
    "##  ## ##  ## #####  ###    ###### ######   ##  ",
    " ####  ##  ## ## ##  ####   ##  ## ## ###  ##   ",
    " ####  ##  ## ##  ## ## ##  ##  ## ##  ## ##    ",
    "  ##    ####  ##  ## ##  ## ##  ## ##  ## ######",
};
// *INDENT-ON*

constexpr bool logo_is_sound()
{
    for (const char *row : titlestrings) {
        int n = 0;
        for (; row[n] != '\0'; n++)
            if (row[n] != '#' && row[n] != ' ')
                return false;
        if (n != LOGO_WIDTH)
            return false;
    }
    return true;
}
static_assert(logo_is_sound(), "seven logo rows of exactly 48 characters of '#' and blanks");

constexpr const char *menustrings[3] = {"H show HiScores", "Q Quit Program", "Press SPACE to start"};
constexpr std::uint8_t menuitem = 2; // the highlighted, blinking line
constexpr const char *VERSION = CONIO_VERSION_STRING; // the one version of the build
constexpr const char *credit_lines[2] = {
    "Eight players, one keyboard, ten columns each",
    "Written by the Vorkanz developers",
};

std::uint8_t ccnt = 0;   // frames of the title screen, wraps at 256; carries over between visits
static std::uint8_t cnt; // colour position of the next logo row in this frame

void cputsy_c(std::uint8_t row, const char *s)
{
    std::size_t n = std::strlen(s);
    int col = n >= SCREEN_WIDTH ? 0 : static_cast<int>((SCREEN_WIDTH - n) / 2);
    gotoxy(col, row);
    for (int i = 0; s[i] != '\0' && col + i < SCREEN_WIDTH; i++)
        putch(static_cast<unsigned char>(s[i]));
}

void cputs_c(const char *s) { cputsy_c(static_cast<std::uint8_t>(wherey()), s); }

// Writes 80 cells: -offset blanks, the logo row from character offset on, then
// blanks; what does not fit is cut off.
void title_printstring(std::uint8_t row, std::uint8_t index, std::int8_t offset)
{
    gotoxy(0, row);
    const char *text = titlestrings[index];
    int written = 0;
    for (int k = offset; k < 0 && written < SCREEN_WIDTH; k++, written++)
        putch(' ');
    for (int i = offset > 0 ? offset : 0; i < LOGO_WIDTH && written < SCREEN_WIDTH; i++, written++)
        putch(text[i]);
    for (; written < SCREEN_WIDTH; written++)
        putch(' ');
}

void title_printcontroller()
{
    cclearxy(0, 22, SCREEN_WIDTH);
    cclearxy(0, 23, SCREEN_WIDTH);
    for (int p = 1; p <= PLAYERS; p++) {
        gotoxy(2 + 20 * ((p - 1) % 4), 22 + (p - 1) / 4);
        cprintf("plr %d:", p);
        for (int k = 0; k < 4; k++) {
            std::uint8_t key = joykeys[4 * (p - 1) + k];
            if (key == ' ')
                cputs("space");
            else
                putch(key);
            putch(' ');
        }
    }
}

static void draw_static_parts()
{
    clrscr();
    textcolor(12);
    gotoxy(28, 9);
    cprintf("v%s (", VERSION);
    cputs("ntsc");
    cprintf("), %d players", PLAYERS);
    textcolor(15);
    gotoxy(0, 19);
    cputs_c(credit_lines[0]);
    gotoxy(0, 20);
    cputs_c(credit_lines[1]);
    textcolor(14);
    title_printcontroller();
}

static void draw_menu()
{
    textcolor(15);
    for (int m = 0; m < 3; m++) {
        gotoxy(0, 12 + m);
        if (m != menuitem) {
            cputs_c(menustrings[m]);
            continue;
        }
        textcolor(14);
        if (ccnt & 8) {
            revers(1);
            cputs_c(menustrings[m]);
            revers(0);
        } else {
            cputs_c(menustrings[m]);
        }
        textcolor(15);
    }
}

// The next scroll offset: 0, -1, ..., -79, 48, 47, ..., 1, 0: a cycle of 128.
std::int8_t title_next_offset(std::int8_t offset)
{
    int o = offset - 1;
    return static_cast<std::int8_t>(o == -SCREEN_WIDTH ? LOGO_WIDTH : o);
}

std::uint8_t title()
{
    draw_static_parts();
    std::int8_t offset = 0;
    for (;;) {
        cnt = ccnt;
        ccnt++;
        waitvblank();
        for (std::uint8_t i = 0; i < LOGO_ROWS; i++) {
            textcolor(colortable[cnt & 15]);
            title_printstring(static_cast<std::uint8_t>(i + 1), i, offset);
            cnt++;
        }
        offset = title_next_offset(offset);
        draw_menu();
        if (kbhit()) {
            auto key = static_cast<std::uint8_t>(cgetc());
            if (key == 'h' || key == 'q' || key == ' ')
                return key;
        }
    }
}
