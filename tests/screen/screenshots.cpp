// The pictures of the game (doc/screens.md): drives the real game on 80x25
// pseudo-terminals through scripted keys, waits for each scene's moment,
// reads all its cells and writes doc/screens/<scene>.svg; or, to check that
// the committed pictures still show the program, takes every scene afresh
// and compares it cell by cell with the file.
//
//   screenshots --write DIR [scene...]   rewrite the pictures (scripts/screens)
//   screenshots --check DIR [scene...]   compare; exit 1 on any difference
//
// The game runs with its processor clock held at 0 (the clock preload), so
// that no piece falls by itself and a game's screen is a function of the keys
// typed alone: pieces come from an unseeded rand, the same every run, and the
// game takes one key a frame, in order. The title's logo rows scroll and
// change colour every frame and are left out of the comparison; every other
// moving part (the blinking menu line, the name entry's blinking cell) is
// waited for in one of its states.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pty_vterm.h"
#include "screen_svg.h"

namespace {

constexpr int COLS = 80;
constexpr int ROWS = 25;
constexpr double WAIT = 30;       // seconds for any state to come; a changed program ends up here
constexpr size_t MAX_REPORT = 40; // differing cells listed per scene

// Each player's keys: left, right, rotate, down.
struct Keys {
    char left, right, rotate, down;
};
constexpr Keys PLAYER[4] = {{'a', 's', 'l', ' '}, {'7', '8', '9', '0'}, {'q', 'w', 'e', 'r'}, {'u', 'i', 'o', 'p'}};

// One piece of a script: moves and turns (L, R, T), then so many steps down.
// Steps beyond the landing go on with the next piece.
struct Piece {
    const char *moves;
    int downs;
};

std::string piece_keys(const Keys &k, const Piece &p)
{
    std::string s;
    for (const char *m = p.moves; *m != '\0'; m++)
        s += *m == 'L' ? k.left : *m == 'R' ? k.right : k.rotate;
    s.append(static_cast<size_t>(p.downs), k.down);
    return s;
}

// The players' keys taken in turn, one each, as if they played at once.
std::string interleave(const std::vector<std::string> &per_player)
{
    std::string s;
    for (size_t i = 0;; i++) {
        bool any = false;
        for (const std::string &keys : per_player) {
            if (i < keys.size()) {
                s += keys[i];
                any = true;
            }
        }
        if (!any)
            return s;
    }
}

bool failed(std::string &why, const std::string &what)
{
    why = "the state never came: " + what;
    return false;
}

// Reads the rest of a refresh that has begun to arrive: until the terminal
// has been quiet for a while. The game, its clock held, draws nothing more.
void settle(PtyTerm &t)
{
    for (int i = 0; i < 50 && t.pump(200) > 0; i++) {
    }
}

bool title_shown(PtyTerm &t) { return t.wait_text(62, 23, "plr 8:", WAIT); } // the key chart's last entry

// From the title: a new game, every strip set up.
bool new_game(PtyTerm &t, std::string &why)
{
    if (!title_shown(t))
        return failed(why, "the title screen");
    t.send(" ");
    if (!t.wait_text(70, 24, "next25/25", WAIT)) // the last cell of the set-up to reach the terminal
        return failed(why, "the eight strips of a new game");
    return true;
}

// The title at the frame with the logo at column 10 and the menu's last line
// in reverse video. Every 128 frames the title shows that same frame again.
bool play_title(PtyTerm &t, std::string &why)
{
    if (!title_shown(t))
        return failed(why, "the title screen");
    auto moment = [&] {
        std::string first = t.row_text(1), last = t.row_text(7);
        return first.find('#') == 10 && last.find('#') == 12 && last.rfind('#') == 57 && t.cell(30, 14).bg > 0 &&
               t.cell(49, 14).bg > 0 && t.text(30, 14, 20) == "Press SPACE to start";
    };
    if (!t.wait_for(moment, WAIT))
        return failed(why, "the logo at column 10 with the start line in reverse video");
    return true;
}

void mask_logo(ScreenPicture &p)
{
    for (int r = 1; r <= 7; r++)
        p.mask_row(r);
}

// Players 1 to 3 play a few pieces each; then player 4 joins, the last key:
// once the notice has left that strip, every key has been taken.
bool play_game(PtyTerm &t, std::string &why)
{
    if (!new_game(t, why))
        return false;
    static const std::vector<Piece> pieces[3] = {
        {{"LLLL", 20}, {"RRRR", 18}, {"T", 18}, {"LLT", 17}, {"RRT", 16}, {"RRRRT", 15}, {"LT", 5}},
        {{"RRRR", 20}, {"LLLLT", 19}, {"", 18}, {"LLT", 17}, {"RRRT", 16}, {"L", 15}, {"RT", 9}},
        {{"T", 20}, {"LLLL", 19}, {"RRRT", 18}, {"RRRR", 17}, {"LLTT", 16}, {"LLLL", 15}, {"RR", 3}},
    };
    std::vector<std::string> keys(3);
    for (int p = 0; p < 3; p++) {
        keys[p] += PLAYER[p].rotate; // joins
        for (const Piece &piece : pieces[p])
            keys[p] += piece_keys(PLAYER[p], piece);
    }
    t.send(interleave(keys) + PLAYER[3].rotate);
    if (!t.wait_for([&] { return t.text(32, 2, 4) != "game" && t.text(32, 9, 6) != "button"; }, WAIT))
        return failed(why, "player 4 joined after every other key");
    settle(t);
    return true;
}

// The row of the hall of fame whose name starts with this text, or -1.
int name_row(const PtyTerm &t, const std::string &name)
{
    for (int r = 6; r < 16; r++)
        if (t.text(35, r, static_cast<int>(name.size())) == name)
            return r;
    return -1;
}

bool enter_name(PtyTerm &t, int player, const std::string &keys, std::string &why)
{
    std::string prompt = "Player " + std::to_string(player) + " - enter name";
    if (!t.wait_text(29, 18, prompt, WAIT)) // keys typed before the prompt do not count
        return failed(why, prompt);
    t.send(keys);
    return true;
}

// Players 1 to 3 drop pieces into the middle until all are out; then two
// names are entered and the third is being typed, its blinking cell in
// reverse video.
bool play_hiscore(PtyTerm &t, std::string &why)
{
    if (!new_game(t, why))
        return false;
    std::vector<std::string> keys(3);
    for (int p = 0; p < 3; p++)
        keys[p] = std::string(1, PLAYER[p].rotate) + std::string(250, PLAYER[p].down);
    // All of it is typed before anybody is out: what is left when the hall
    // of fame opens is thrown away there.
    t.send(interleave(keys));
    if (!enter_name(t, 1, "Ada\r", why) || !enter_name(t, 2, "Grace\r", why) || !enter_name(t, 3, "Eds", why))
        return false;
    auto typed = [&] {
        int r = name_row(t, "Eds");
        return r >= 0 && t.cell(38, r).bg > 0;
    };
    if (!t.wait_for(typed, WAIT))
        return failed(why, "player 3's name begun, the blinking cell in reverse video");
    return true;
}

struct Scene {
    const char *name;  // the file: DIR/<name>.svg
    const char *term;  // TERM on its terminal
    const char *title; // what it shows
    bool (*play)(PtyTerm &, std::string &why);
    void (*mask)(ScreenPicture &);
};

const Scene SCENES[] = {
    {"title", "xterm-256color", "Vorkanz: the title screen", play_title, mask_logo},
    {"game", "xterm-256color", "Vorkanz: a game, players 1 to 3 playing and player 4 just joined", play_game, nullptr},
    {"hiscore", "xterm-256color", "Vorkanz: the hall of fame, player 3 typing a name", play_hiscore, nullptr},
    {"mono", "xterm-mono", "Vorkanz: a game on a monochrome terminal", play_game, nullptr},
};

// The screen as the terminal shows it now; empty cells become " ".
ScreenPicture take_picture(const PtyTerm &t, int cols, int rows)
{
    ScreenPicture p(cols, rows);
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) {
            Cell cell = t.cell(c, r);
            if (cell.ch.empty())
                cell.ch = " ";
            p.at(c, r) = cell;
        }
    }
    return p;
}

// Plays the scene on a fresh terminal; false with the reason on failure.
bool take(const Scene &s, ScreenPicture &out, std::string &why)
{
    PtyOptions opts;
    opts.cols = COLS;
    opts.rows = ROWS;
    opts.term = s.term;
    opts.env = {std::string("LD_PRELOAD=") + FAKE_CLOCK_PRELOAD};
    PtyTerm t({VORKANZ_BIN}, opts);
    bool ok = s.play(t, why);
    out = take_picture(t, COLS, ROWS);
    out.term = s.term;
    out.title = s.title;
    if (s.mask != nullptr)
        s.mask(out);
    std::string err = t.stderr_text();
    if (ok && !err.empty()) {
        why = "the game wrote on standard error:\n" + err;
        ok = false;
    }
    if (!ok)
        why += "\nthe screen:\n" + t.screen();
    return ok;
}

bool read_file(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool write_scene(const Scene &s, const std::string &dir)
{
    ScreenPicture p;
    std::string why;
    if (!take(s, p, why)) {
        std::fprintf(stderr, "screenshots: %s: %s\n", s.name, why.c_str());
        return false;
    }
    std::string path = dir + "/" + s.name + ".svg";
    std::ofstream out(path, std::ios::binary);
    out << picture_svg(p);
    if (!out.flush()) {
        std::fprintf(stderr, "screenshots: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}

bool check_scene(const Scene &s, const std::string &dir)
{
    std::string path = dir + "/" + s.name + ".svg", svg, error;
    ScreenPicture committed;
    if (!read_file(path, svg) || !parse_picture_svg(svg, committed, error)) {
        std::printf("%s: cannot read %s %s\n", s.name, path.c_str(), error.c_str());
        return false;
    }
    ScreenPicture fresh;
    std::string why;
    bool played = take(s, fresh, why);
    std::vector<std::string> diffs = picture_differences(committed, fresh);
    if (committed.term != fresh.term)
        diffs.insert(diffs.begin(), "TERM: committed " + committed.term + ", now " + fresh.term);
    if (played && diffs.empty()) {
        int masked = 0;
        for (bool m : committed.masked)
            masked += m;
        std::printf("%s: the same as %s (%d cells compared, %d masked)\n", s.name, path.c_str(),
                    committed.cols * committed.rows - masked, masked);
        return true;
    }
    if (!played)
        std::printf("%s: %s\n", s.name, why.c_str());
    std::printf("%s: %zu cells differ from %s; run scripts/screens if the program changed on purpose\n", s.name,
                diffs.size(), path.c_str());
    for (size_t i = 0; i < diffs.size() && i < MAX_REPORT; i++)
        std::printf("  %s\n", diffs[i].c_str());
    if (diffs.size() > MAX_REPORT)
        std::printf("  ... and %zu more\n", diffs.size() - MAX_REPORT);
    return false;
}

int usage(const char *me)
{
    std::fprintf(stderr, "usage: %s --write|--check DIR [scene...]\nscenes:", me);
    for (const Scene &s : SCENES)
        std::fprintf(stderr, " %s", s.name);
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage(argv[0]);
    std::string mode = argv[1], dir = argv[2];
    if (mode != "--write" && mode != "--check")
        return usage(argv[0]);
    // The game's clock must stand still: no clock file, no other preload.
    unsetenv("VORKANZ_TEST_CLOCK");
    unsetenv("LD_PRELOAD");
    std::vector<const Scene *> chosen;
    for (int i = 3; i < argc; i++) {
        const Scene *found = nullptr;
        for (const Scene &s : SCENES)
            if (std::strcmp(s.name, argv[i]) == 0)
                found = &s;
        if (found == nullptr)
            return usage(argv[0]);
        chosen.push_back(found);
    }
    if (chosen.empty())
        for (const Scene &s : SCENES)
            chosen.push_back(&s);
    bool ok = true;
    for (const Scene *s : chosen)
        ok = (mode == "--write" ? write_scene(*s, dir) : check_scene(*s, dir)) && ok;
    return ok ? 0 : 1;
}
