// A small program on the console library alone, for its screen tests. Each
// scenario (the first argument) draws or reads keys and shows what it found
// on the screen, where the test reads it back.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "conio.h"

// Polls once a frame, as the game does, until the key arrives.
static void wait_key(int want)
{
    for (;;) {
        if (kbhit() && cgetc() == want)
            return;
        waitvblank();
    }
}

static void idle_forever()
{
    for (;;)
        pause();
}

static int draw()
{
    _conio_open();
    cputsxy(0, 0, "topleft");
    cputsxy(75, 0, "wrapped"); // the last two letters wrap to row 1
    gotoxy(5, 3);
    cprintf("x=%d y=%d", wherex(), wherey());
    gotoxy(10, 4);
    chline(3);
    gotoxy(20, 5);
    cvline(3);
    cprintf("after");
    crect(30, 5, 5, 3);
    gotoxy(0, 10);
    cclear(0);
    chline(-1);
    cvline(0);
    cprintf("pos %d %d", wherex(), wherey());
    conio_textinfo ti;
    gotoxy(7, 9);
    gettextinfo(&ti);
    gotoxy(0, 11);
    cprintf("ti %d %d %d %d %d %d %d %d", ti.left_col, ti.top_row, ti.right_col, ti.bottom_row, ti.height,
            ti.width, ti.cursor_col, ti.cursor_row);
    int cols, rows;
    conio_screensize(&cols, &rows);
    gotoxy(0, 12);
    cprintf("size %dx%d screen %dx%d", cols, rows, ScreenCols(), ScreenRows());
    const char *text = "s";
    const char *ret_s = cputsxy(50, 13, text);
    char ret_c = cputcxy(40, 13, 'c');
    gotoxy(0, 13);
    int ret_p = putch('p');
    cprintf(" ret %c %c %d", ret_p, ret_c, ret_s == text);
    gotoxy(0, 14);
    insline();
    cputs("after insline");
    // Scrolling: a write past the bottom-right cell moves everything up a row.
    cputsxy(0, 23, "will scroll");
    gotoxy(78, 24);
    cputs("ab");
    wait_key('q');
    return 0;
}

static int clear_screen()
{
    _conio_open();
    textcolor(7);
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++)
            if (r < 24 || c < 79)
                cputcxy(c, r, static_cast<char>('A' + r));
    gotoxy(0, 0);
    wait_key(' ');
    textbackground(4);
    clrscr();
    // No keyboard poll from here on: what shows was refreshed by clrscr itself.
    for (;;)
        waitvblank();
}

static int colours()
{
    _conio_open();
    for (int f = 0; f < 16; f++) {
        textcolor(f);
        cputcxy(2 * f, 0, static_cast<char>('a' + f));
        revers(1);
        cputcxy(2 * f, 1, static_cast<char>('a' + f));
        revers(0);
    }
    textcolor(7);
    textbackground(9); // shown as 1, without bold
    cputcxy(0, 2, 'B');
    textbackground(14);
    textcolor(2);
    revers(1); // bold yellow on green
    cputcxy(2, 2, 'C');
    revers(0);
    textbackground(0);
    textcolor(300); // shown as 12
    cputcxy(4, 2, 'D');
    textcolor(9);
    highvideo(); // the pair of the colours as they stand: layouts differ here
    cputcxy(6, 2, 'E');
    lowvideo();
    cputcxy(8, 2, 'F');
    textcolor(7);
    cputsxy(0, 4, "ready");
    wait_key('q');
    return 0;
}

// Shows each key code as cgetc returns it, after kbhit reported it.
static int keys()
{
    _conio_open();
    cputsxy(0, 0, "keys:");
    for (;;) {
        if (kbhit()) {
            int k = cgetc();
            cprintf("%d,", k);
            if (k == 'q')
                return 0;
        }
        waitvblank();
    }
}

// Reads keys with cgetc alone: its own wait loop.
static int getc_keys()
{
    _conio_open();
    cputsxy(0, 0, "keys:");
    for (;;) {
        int k = cgetc();
        cprintf("%d,", k);
        if (k == 'q')
            return 0;
    }
}

static int closed_keys()
{
    printf("keys:");
    fflush(stdout);
    for (;;) {
        int k = cgetc();
        printf("%d,", k);
        fflush(stdout);
        if (k == 'q' || k == -1)
            break;
    }
    idle_forever();
    return 0;
}

// With the console closed: single-key mode only while a call runs.
static int closed_mode()
{
    printf("waiting\r\n");
    fflush(stdout);
    int k = cgetc();
    printf("got %d\r\n", k);
    fflush(stdout);
    idle_forever();
    return 0;
}

// A burst typed at once: kbhit sees only what the terminal still holds.
static int closed_burst()
{
    printf("ready\r\n");
    fflush(stdout);
    while (!kbhit()) {
    }
    int waiting = 0;
    while (waiting < 3) // the whole burst is in the terminal
        ioctl(STDIN_FILENO, FIONREAD, &waiting);
    int first = cgetc();
    int hit = kbhit();
    int second = cgetc();
    printf("first %d hit %d second %d\r\n", first, hit, second);
    fflush(stdout);
    idle_forever();
    return 0;
}

static int kbonly()
{
    _conio_open_kbonly();
    _conio_open_kbonly(); // a second call changes nothing
    printf("on\r\n");
    fflush(stdout);
    for (;;) {
        if (kbhit()) {
            int k = cgetc();
            printf("%d,", k);
            fflush(stdout);
            if (k == 'q')
                break;
        }
    }
    _conio_close_kbonly();
    printf("\r\noff\r\n");
    fflush(stdout);
    idle_forever();
    return 0;
}

// Before, open, quit: by _conio_close, or by the exit hook.
static int modes(bool explicit_close)
{
    printf("before\r\n");
    fflush(stdout);
    _conio_open();
    _conio_open(); // a second open changes nothing
    cputsxy(0, 0, "opened");
    wait_key('q');
    if (!explicit_close)
        return 0;
    _conio_close();
    _conio_close();
    printf("closed\r\n");
    fflush(stdout);
    idle_forever();
    return 0;
}

// Open and close with standard input and output on different terminals;
// while open, the program puts its input into single-key mode itself.
static int apart()
{
    printf("before\r\n");
    fflush(stdout);
    _conio_open();
    struct termios t;
    tcgetattr(STDIN_FILENO, &t);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    cputsxy(0, 0, "opened");
    wait_key('q');
    _conio_close();
    printf("closed\r\n");
    fflush(stdout);
    idle_forever();
    return 0;
}

static int mouse()
{
    _conio_open();
    mouse_reset();
    cputsxy(0, 0, "mouse");
    for (;;) {
        if (kbhit()) {
            int k = cgetc();
            if (k == 'q')
                return 0;
            gotoxy(18, 1);
            cprintf("key %d", k);
        }
        gotoxy(0, 1);
        cprintf("at %d %d l %d r %d   ", mouse_getx(), mouse_gety(), mouse_getl(), mouse_getr());
        waitvblank();
    }
}

static int cursor_off()
{
    _conio_open();
    cursor(0);
    cputsxy(10, 5, "abc");
    conio_update();
    // The program's own position is unchanged by the parking.
    cprintf("|%d %d", wherex(), wherey());
    wait_key('q');
    return 0;
}

static int frames()
{
    _conio_open();
    unsigned n = 0;
    for (;;) {
        if (kbhit()) {
            int k = cgetc();
            gotoxy(0, 1);
            cprintf("key %d at frame %u   ", k, n);
            if (k == 'q')
                return 0;
        }
        gotoxy(0, 0);
        cprintf("frame %u", n++);
        waitvblank();
    }
}

static int wrapper()
{
    screenInit();
    screenClear();
    gotoxy(5, 3);
    screenCursorLeft();
    cprintf("L");
    gotoxy(0, 4);
    screenCursorLeft();
    cprintf("M");
    screenBold(1);
    cputsxy(0, 5, "bold");
    screenBold(2);
    cputsxy(0, 6, "plain");
    gotoxy(0, 7);
    cprintf("set %d cols %d rows %d init %d", screenSetSize(), _ScreenCols, _ScreenRows, _ScreenInitialized);
    wait_key('q');
    return 0; // the exit hooks: screenDeInit, then _conio_close
}

// Opens and closes the console three times; each time something is drawn.
static int reopen()
{
    for (int i = 0; i < 3; i++) {
        _conio_open();
        textcolor(10 + i);
        cputsxy(0, i, "round");
        conio_update();
        _conio_close();
    }
    printf("reopened\r\n");
    return 0;
}

// Text beyond ASCII: UTF-8 through cputs, cputsxy and cprintf after the
// program set its locale; without a locale, the bytes 128 to 255 as they are.
static int utf8_text()
{
    setlocale(LC_ALL, "");
    _conio_open();
    cputsxy(0, 0, "Gr\xc3\xbc\xc3\x9f" "e");
    gotoxy(0, 1);
    cputs("\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90"); // a box's top: three line-drawing characters
    gotoxy(0, 2);
    cprintf("%s %d", "\xc3\xa9t\xc3\xa9", 42);
    // Bytes that are no UTF-8, and a C1 control (CSI) that is no text.
    cputsxy(0, 3, "\xfc \xe9 \xb7 \xff|");
    gotoxy(0, 4);
    cprintf("%s|", "\xfc \xe9 \xb7 \xff");
    gotoxy(0, 5);
    putch(0xe9);
    putch(0xc3);
    putch(0xbc);
    putch('|');
    cputsxy(0, 6, "a\xc2\x9b" "2Jb|");
    wait_key('q');
    return 0;
}

static int high_bytes()
{
    _conio_open();
    const unsigned char bytes[] = {0x80, 0x9f, 0xa0, 0xb7, 0xe9, 0xff};
    for (int r = 0; r < 6; r++) {
        char text[3] = {static_cast<char>(bytes[r]), '|', '\0'};
        cputsxy(0, r, text);
        gotoxy(20, r);
        putch(bytes[r]);
        gotoxy(40, r);
        cprintf("%c|", bytes[r]);
    }
    crect(0, 7, 3, 3);
    // The same bytes in a text of 600 characters.
    char text[601];
    memset(text, '.', 600);
    text[600] = '\0';
    memcpy(text, "caf\xe9|\x80|\xff|", 9);
    gotoxy(0, 11);
    cprintf("%s", text);
    gotoxy(0, 20);
    cprintf("%s", "caf\xe9|\x80|\xff|");
    wait_key('q');
    return 0;
}

// crect's outline, in the locale of the environment, and the first cell
// right of it on each row; and one in the bottom-right corner of the screen.
static int rect()
{
    setlocale(LC_ALL, "");
    _conio_open();
    crect(2, 1, 5, 3);
    crect(10, 1, 2, 2);
    crect(75, 22, 5, 3);
    cputsxy(0, 6, "done");
    wait_key('q');
    return 0;
}

// With the console closed: what conio_checkterm says, as one line.
static int checkterm()
{
    int cols = -1, rows = -1;
    int result = conio_checkterm(&cols, &rows);
    printf("check %d size %dx%d\r\n", result, cols, rows);
    return 0;
}

// Asked while the console is open: the console draws on as before.
static int checkterm_open()
{
    _conio_open();
    int cols = -1, rows = -1;
    int result = conio_checkterm(&cols, &rows);
    int open_cols, open_rows;
    conio_screensize(&open_cols, &open_rows);
    textcolor(10);
    cputsxy(0, 0, "open");
    gotoxy(0, 1);
    cprintf("check %d size %dx%d console %dx%d", result, cols, rows, open_cols, open_rows);
    wait_key('q');
    return 0;
}

// A picture over the whole console at the size it opened with, every cell
// its own letter, colours and reverse video; then it polls once a frame and
// draws only on request: 's' shows the picture's size in the top-left cell,
// 'd' a row of '#' as wide as the picture across row 5, 'w' writes past the
// bottom-right cell (the picture scrolls up a row).
static int picture()
{
    _conio_open();
    int cols, rows;
    conio_screensize(&cols, &rows);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols && !(r == rows - 1 && c == cols - 1); c++) {
            textcolor((r + c) % 16);
            textbackground((r / 3) % 8);
            revers((c / 7) % 2);
            cputcxy(c, r, static_cast<char>('A' + (r * 7 + c) % 26));
        }
    revers(0);
    textbackground(0);
    textcolor(7);
    for (;;) {
        if (kbhit()) {
            int k = cgetc();
            if (k == 'q')
                return 0;
            conio_screensize(&cols, &rows);
            if (k == 's') {
                gotoxy(0, 0);
                cprintf("size %dx%d", cols, rows);
            } else if (k == 'd') {
                gotoxy(0, 5);
                for (int c = 0; c < cols; c++)
                    putch('#');
            } else if (k == 'w') {
                gotoxy(cols - 2, rows - 1);
                cputs("ab");
            }
        }
        waitvblank();
    }
}

// Writes all over the screen for 200 frames in every way the library has:
// characters and strings that wrap, formatted text with line feeds, tabs,
// carriage returns and backspaces, runs, lines, rectangles, and writes past
// the bottom-right cell that scroll; in changing colours. Then shows "done"
// and only polls.
static int scribble()
{
    _conio_open();
    unsigned seed = 7;
    auto next = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % n);
    };
    for (int frame = 0; frame < 200; frame++) {
        for (int k = 0; k < 12; k++) {
            textcolor(next(16));
            textbackground(next(8));
            revers(next(4) == 0);
            gotoxy(next(80), next(24)); // the bottom row now and then only: writes there may scroll
            switch (k == 6 && frame % 4 == 0 ? 8 : next(8)) {
            case 0: putch('a' + next(26)); break;
            case 1: cputs("a string long enough to wrap at the right edge"); break;
            case 2: cprintf("%d\nnext line\tafter a tab", next(1000)); break;
            case 3: cputs("ab\rc\bd"); break;
            case 4: cclear(next(30)); break;
            case 5: chline(next(90)); break;
            case 6: cvline(next(8)); break;
            case 7: crect(next(70), next(20), 3 + next(10), 3 + next(5)); break;
            case 8: gotoxy(70 + next(10), 24); cputs("past the bottom"); break;
            }
        }
        kbhit();
        waitvblank();
    }
    revers(0);
    textbackground(0);
    textcolor(7);
    cputsxy(0, 0, "done");
    for (;;) {
        if (kbhit() && cgetc() == 'q')
            return 0;
        waitvblank();
    }
}

// Tells the test, through the terminal's title, that everything written
// before has gone out: the title is set after the bytes of the refresh.
static void mark(const char *what)
{
    char s[80];
    int n = snprintf(s, sizeof s, "\033]2;%s\007", what);
    ssize_t ignored = write(STDOUT_FILENO, s, static_cast<size_t>(n));
    (void)ignored;
}

// The random numbers of one run: the same sequence every time.
struct Dice {
    unsigned seed;
    int operator()(int n)
    {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
    }
};

// The byte values 0 to 255 in a shuffled order, over and over: a call that
// takes its bytes from one of these writes every value once in 256 bytes,
// each among neighbours of its own.
struct ByteFeed {
    unsigned char order[256];
    int at = 0;
    explicit ByteFeed(Dice &dice)
    {
        for (int i = 0; i < 256; i++)
            order[i] = static_cast<unsigned char>(i);
        for (int i = 255; i > 0; i--) {
            int j = dice(i + 1);
            unsigned char t = order[i];
            order[i] = order[j];
            order[j] = t;
        }
    }
    unsigned char next()
    {
        unsigned char b = order[at];
        at = (at + 1) % 256;
        return b;
    }
    // n bytes for a C string: the 0 passes by (it would end the string).
    // Now and then a control that moves the output position back or on
    // comes between them, as dice decide.
    void text(char *out, int n, Dice &dice)
    {
        static const char moves[] = "\r\b\b\t";
        for (int i = 0; i < n; i++) {
            unsigned char b = next();
            out[i] = static_cast<char>(b != 0 ? b : next());
            if (i + 1 < n && dice(5) == 0)
                out[++i] = moves[dice(4)];
        }
        out[n] = '\0';
    }
};

// Characters of more than one byte: valid UTF-8 of one and two cells, a
// combining accent, and bytes that are no UTF-8 at all.
const char *const multibyte_pieces[] = {
    "Gr\xc3\xbc\xc3\x9f" "e", "\xe4\xb8\x80\xe4\xba\x8c", "e\xcc\x81", "\xc2\xb7", "\xf0\x9f\x98\x80",
    "\xc2\x9b" "2J", "\xc3", "\xe4\xb8", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf", "\xff\xfe",
};

// One step of everybyte: every output call once, in a shuffled order, each at
// a random place (the last row and the last column included) and colour.
static void every_call_once(Dice &dice, ByteFeed *feeds)
{
    enum { PUTCH, CPUTS, CPUTSXY, CPUTCXY, CPRINTF, CPRINTF_LONG, CHLINE, CVLINE, CRECT, CCLEAR, INSLINE,
           CLRSCR, SAVEWINDOW, MULTIBYTE, CALLS };
    int order[CALLS];
    for (int i = 0; i < CALLS; i++)
        order[i] = i;
    for (int i = CALLS - 1; i > 0; i--) {
        int j = dice(i + 1);
        int t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
    char text[700];
    for (int call : order) {
        textcolor(dice(16));
        textbackground(dice(8));
        revers(dice(4) == 0);
        int x = dice(3) == 0 ? dice(8) : dice(80); // writes that go back to column 0 end right of their start
        int y = dice(25);
        ByteFeed &feed = feeds[call];
        switch (call) {
        case PUTCH:
            gotoxy(x, y);
            for (int i = 0; i < 8; i++)
                putch(feed.next());
            break;
        case CPUTS:
            feed.text(text, 10, dice);
            gotoxy(x, y);
            cputs(text);
            break;
        case CPUTSXY:
            feed.text(text, 10, dice);
            cputsxy(x, y, text);
            break;
        case CPUTCXY:
            for (int i = 0; i < 8; i++)
                cputcxy(dice(80), dice(25), static_cast<char>(feed.next()));
            break;
        case CPRINTF: {
            unsigned char first = feed.next();
            feed.text(text, 9, dice);
            gotoxy(x, y);
            cprintf("%c%s", first, text);
            break;
        }
        case CPRINTF_LONG:
            feed.text(text, 520 + dice(100), dice);
            gotoxy(x, y);
            cprintf("%s", text);
            break;
        case CHLINE: gotoxy(x, y); chline(dice(90)); break;
        case CVLINE: gotoxy(x, y); cvline(dice(8)); break;
        case CRECT: crect(x, y, dice(12), dice(8)); break;
        case CCLEAR: cclearxy(x, y, dice(30)); break;
        case INSLINE: gotoxy(x, y); insline(); break;
        case CLRSCR:
            if (dice(5) == 0)
                clrscr();
            break;
        case SAVEWINDOW: crestorewindow(csavewindow(x, y, x + 5, y + 5)); break;
        case MULTIBYTE:
            gotoxy(x, y);
            for (int i = 0; i < 3; i++)
                cputs(multibyte_pieces[dice(sizeof multibyte_pieces / sizeof *multibyte_pieces)]);
            break;
        }
    }
}

// Every byte value through every output call, a step per 'n' typed; after
// the step's refresh the title says "n <step>". After each change of size
// the whole picture is drawn afresh, and the title says "z <step> <rows>".
// With "locale", in the locale of the environment.
static int every_byte(bool locale)
{
    if (locale)
        setlocale(LC_ALL, "");
    _conio_open();
    Dice dice{11};
    ByteFeed feeds[] = {ByteFeed(dice), ByteFeed(dice), ByteFeed(dice), ByteFeed(dice), ByteFeed(dice),
                        ByteFeed(dice), ByteFeed(dice), ByteFeed(dice), ByteFeed(dice), ByteFeed(dice),
                        ByteFeed(dice), ByteFeed(dice), ByteFeed(dice), ByteFeed(dice)};
    int step = 0;
    char what[40];
    conio_update();
    mark("n 0");
    for (;;) {
        if (kbhit()) {
            int k = cgetc();
            if (k == 'q')
                return 0;
            if (k == 'n') {
                every_call_once(dice, feeds);
                conio_update();
                snprintf(what, sizeof what, "n %d", ++step);
                mark(what);
            } else if (k == CONIO_KEY_RESIZE) {
                conio_update();
                struct winsize ws{};
                ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws);
                snprintf(what, sizeof what, "z %d %d", step, ws.ws_row);
                mark(what);
            }
        }
        waitvblank();
    }
}

// With the cursor off, one refresh for each byte typed and none between:
// 'u' refreshes, 'q' ends. The key is read from standard input directly,
// not through the library, whose every poll would refresh again.
static int park_once()
{
    _conio_open();
    cursor(0);
    cputsxy(0, 0, "parked");
    conio_update();
    for (;;) {
        char k = 0;
        ssize_t n = read(STDIN_FILENO, &k, 1);
        if (n < 0 && errno == EINTR)
            continue; // the resize signal, which curses handles itself
        if (n != 1 || k == 'q')
            return 0;
        if (k == 'u')
            conio_update();
    }
}

// The writes that go back on their row: a carriage return and backspaces
// inside one write, after a first refresh.
static int backwards()
{
    _conio_open();
    cputsxy(0, 0, "ready");
    conio_update();
    gotoxy(0, 5);
    cputs("abcdef\rX");
    gotoxy(10, 7);
    cprintf("%s\b\b", "abcd");
    gotoxy(20, 9);
    cputs("12345\b\b\b\b\b\b\b" "ab");
    cputsxy(0, 11, "done");
    wait_key('q');
    return 0;
}

int main(int argc, char **argv)
{
    const struct {
        const char *name;
        int (*run)();
    } scenarios[] = {
        {"draw", draw},
        {"clrscr", clear_screen},
        {"colours", colours},
        {"keys", keys},
        {"getc", getc_keys},
        {"closedkeys", closed_keys},
        {"closedmode", closed_mode},
        {"closedburst", closed_burst},
        {"kbonly", kbonly},
        {"close", [] { return modes(true); }},
        {"exithook", [] { return modes(false); }},
        {"apart", apart},
        {"mouse", mouse},
        {"cursoroff", cursor_off},
        {"frames", frames},
        {"wrapper", wrapper},
        {"reopen", reopen},
        {"utf8", utf8_text},
        {"highbytes", high_bytes},
        {"checkterm", checkterm},
        {"checkterm_open", checkterm_open},
        {"picture", picture},
        {"scribble", scribble},
        {"everybyte", [] { return every_byte(false); }},
        {"everybyte_locale", [] { return every_byte(true); }},
        {"backwards", backwards},
        {"rect", rect},
        {"parkonce", park_once},
    };
    for (const auto &s : scenarios)
        if (argc >= 2 && strcmp(argv[1], s.name) == 0)
            return s.run();
    fprintf(stderr, "usage: %s scenario\n", argv[0]);
    return 2;
}
