// Prints text captures of the game's three screens, as a person sees them
// on an 80 x 25 terminal: the title, a game in progress, the hall of fame.
// Used for doc/screens.md: build/tests/screen_capture
#include <cstdio>
#include <string>

#include "conio_version.h"
#include "pty_vterm.h"

// The screen's text, with every blank on a coloured background (a block of
// a piece, or the reversed menu line) shown as '#'.
static std::string screen_with_blocks(const PtyTerm &t)
{
    std::string s;
    for (int r = 0; r < 25; r++) {
        for (int c = 0; c < 80; c++) {
            Cell cell = t.cell(c, r);
            bool blank = cell.ch.empty() || cell.ch == " ";
            s += blank && cell.bg > 0 ? "#" : blank ? " " : cell.ch;
        }
        s += "\n";
    }
    return s;
}

static void show(const char *what, const PtyTerm &t)
{
    printf("%s\n", what);
    std::string s = screen_with_blocks(t);
    size_t end = s.find_last_not_of(" \n");
    // Trailing blanks of each row carry nothing.
    std::string out, line;
    for (char c : s.substr(0, end + 1) + "\n") {
        if (c == '\n') {
            out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
            line.clear();
        } else {
            line += c;
        }
    }
    printf("%s\n", out.c_str());
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s path/to/vorkanz\n", argv[0]);
        return 2;
    }
    PtyTerm t({argv[1]});
    t.wait_text(28, 9, "v" CONIO_VERSION_STRING);
    // A frame with the logo well inside the screen.
    t.wait_for([&] { return t.row_text(1).find('#') == 10; });
    show("Title screen:", t);

    t.send(" ");
    t.wait_text(0, 24, "next25/25");
    t.send("le9");
    t.wait_text(2, 2, "    ");
    for (int i = 0; i < 150; i++) {
        t.send(i % 3 == 0 ? " " : i % 3 == 1 ? "r" : "0");
        t.pump(25);
    }
    t.wait_for([] { return false; }, 1.0);
    show("A game in progress, players 1 to 3 playing (# marks a coloured block):", t);

    t.wait_for([&] {
        if (t.text(29, 18, 21) == "Player 1 - enter name")
            return true;
        t.send(" r0");
        t.pump(25);
        return false;
    }, 120);
    t.send("\x1b[3~\x1b[3~\x1b[3~Ada\r");
    t.wait_for([&] { return t.text(29, 18, 21) == "Player 2 - enter name"; }, 20);
    t.send("\x1b[3~\x1b[3~\x1b[3~Grace\r");
    t.wait_for([&] { return t.text(29, 18, 21) == "Player 3 - enter name"; }, 20);
    t.send("\x1b[3~\x1b[3~\x1b[3~Edsger");
    t.wait_for([&] { return t.text(35, 8, 6) == "Edsger" || t.text(35, 7, 6) == "Edsger" || t.text(35, 6, 6) == "Edsger"; }, 20);
    t.pump(100);
    show("The hall of fame, player 3 typing a name:", t);
    return 0;
}
