// A terminal that shrinks and grows back: every cell comes back as it was,
// on every screen of the game and for a program on the library alone at a
// size of its own, also after many quick resizes down to a single cell; and
// the frames' refreshes, which send only what changed, agree with the whole
// repaint that follows a resize.
#include <chrono>
#include <sstream>

#include "helpers.h"

namespace {

// Every cell of the terminal's top-left cols x rows.
struct Picture {
    int cols = 0, rows = 0;
    std::vector<Cell> cells;
    const Cell &at(int col, int row) const { return cells[static_cast<size_t>(row * cols + col)]; }
};

Picture take(const PtyTerm &t, int cols, int rows)
{
    Picture p{cols, rows, {}};
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            p.cells.push_back(t.cell(c, r));
    return p;
}

bool blank(const Cell &c) { return c.ch.empty() || c.ch == " "; }

// What a user sees of a cell: its character (an empty cell is a blank), its
// background, reverse video, and for a character its colour and boldness;
// the right half of a character two cells wide shows the left half's.
bool looks_same(const Cell &a, const Cell &b)
{
    if (a.right_half || b.right_half) // part of the character on its left
        return a.right_half == b.right_half;
    if (blank(a) != blank(b) || (!blank(a) && a.ch != b.ch))
        return false;
    if (a.bg != b.bg || a.reverse != b.reverse)
        return false;
    if (!blank(a) || a.reverse)
        return a.fg == b.fg && a.bold == b.bold;
    return true;
}

std::string describe(const Cell &c)
{
    std::ostringstream s;
    s << "'" << c.ch << "'" << (c.right_half ? " right half" : "") << " fg " << c.fg << " bg " << c.bg << (c.bold ? " bold" : "") << (c.reverse ? " reverse" : "");
    return s.str();
}

using Skip = std::function<bool(int col, int row)>;

// The first cell, outside those skipped, that the terminal shows otherwise
// than the picture; "" when there is none.
std::string difference(const Picture &want, const PtyTerm &t, const Skip &skip)
{
    for (int r = 0; r < want.rows; r++)
        for (int c = 0; c < want.cols; c++) {
            if (skip && skip(c, r))
                continue;
            Cell now = t.cell(c, r);
            if (!looks_same(want.at(c, r), now))
                return "cell (" + std::to_string(c) + ", " + std::to_string(r) + "): " + describe(now) +
                       ", before: " + describe(want.at(c, r));
        }
    return "";
}

// Waits until every cell but the skipped ones shows as in the picture; on
// failure, the first cell that does not and the screen.
::testing::AssertionResult comes_back(const Picture &want, PtyTerm &t, const Skip &skip = nullptr)
{
    std::string diff;
    if (t.wait_for([&] { return (diff = difference(want, t, skip)).empty(); }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff << "\n" << t.screen();
}

// Output has stopped: nothing arrived for a good part of a second.
bool quiet(PtyTerm &t) { return t.wait_for([&] { return t.pump(150) == 0; }); }

// Keeps the terminal as it is for a while, reading what the program draws
// meanwhile: the program runs its frames at that size. (A pump returns at
// the first output, so it alone would hold the size for no time at all.)
void hold(PtyTerm &t, int ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
        t.pump(10);
}

// Takes the picture, shrinks the terminal to each size in turn and grows it
// back, then waits until every cell but the skipped ones is as it was.
void expect_whole_after(PtyTerm &t, int cols, int rows, std::initializer_list<std::pair<int, int>> small,
                        const Skip &skip = nullptr)
{
    Picture before = take(t, cols, rows);
    for (auto [c, r] : small) {
        t.resize(c, r);
        hold(t, 150); // some frames at the small size
        ASSERT_TRUE(t.running()) << "at " << c << "x" << r;
        t.resize(cols, rows);
        EXPECT_TRUE(comes_back(before, t, skip)) << "after " << c << "x" << r;
    }
    EXPECT_TRUE(t.running());
    EXPECT_EQ(t.stderr_text(), "");
}

// A block of the strip's falling piece shows in the grid's top row.
bool piece_in_sight(const PtyTerm &t, int strip)
{
    for (int c = 10 * strip; c < 10 * strip + 9; c++)
        if (t.cell(c, 0).bg > 0)
            return true;
    return false;
}

const std::initializer_list<std::pair<int, int>> small_sizes = {{40, 12}, {1, 1}, {79, 24}};

TEST(ResizeKeepsThePicture, TitleScreen)
{
    PtyTerm t(game());
    ASSERT_TEXT(t, 28, 9, "v" CONIO_VERSION_STRING " (ntsc), 8 players");
    ASSERT_TEXT(t, 62, 23, "plr 8:v b n m"); // the last of the title's first refresh
    // The logo (rows 1 to 7) scrolls and the menu's last line (row 14) blinks.
    expect_whole_after(t, 80, 25, small_sizes, [](int, int r) { return (r >= 1 && r <= 7) || r == 14; });
    // Nothing that the logo drew while the terminal was narrow wrapped into
    // other rows, and the logo rows hold the logo again.
    EXPECT_TRUE(t.wait_for([&] {
        for (int r = 1; r <= 7; r++)
            if (t.row_text(r).find_first_not_of("# ") != std::string::npos)
                return false;
        return t.row_text(8) == std::string(80, ' ') && t.row_text(7).find('#') != std::string::npos;
    })) << t.screen();
}

TEST(ResizeKeepsThePicture, GameWithSeveralPlayers)
{
    PtyTerm t(game(), held_clock());
    ASSERT_TEXT(t, 28, 9, "v" CONIO_VERSION_STRING " (ntsc), 8 players");
    t.send(" ");
    ASSERT_TEXT(t, 70, 24, "next25/25");
    t.send("l9eo"); // players 1 to 4 join
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(t.wait_text(10 * i + 2, 2, "    ")) << t.screen();
    // Each brings the piece down into sight (two drops), then some move.
    t.send("  00rrpp");
    ASSERT_TRUE(t.wait_for([&] {
        return piece_in_sight(t, 0) && piece_in_sight(t, 1) && piece_in_sight(t, 2) && piece_in_sight(t, 3);
    })) << t.screen();
    t.send("aaw8"); // player 1 left twice, player 3 right, player 2 right
    ASSERT_TRUE(quiet(t));
    expect_whole_after(t, 80, 25, small_sizes);
}

// From the title: a game with player 1 joined, under the still clock, and
// the first piece brought down into sight (two drop keys; it is not shown
// before the second).
void join_player_1(PtyTerm &t)
{
    ASSERT_TEXT(t, 28, 9, "v" CONIO_VERSION_STRING " (ntsc), 8 players");
    t.send(" ");
    ASSERT_TEXT(t, 70, 24, "next25/25");
    t.send("l");
    ASSERT_TRUE(t.wait_text(2, 2, "    ")) << t.screen();
    ASSERT_TRUE(quiet(t));
    Picture before = take(t, 10, 8);
    t.send("  ");
    ASSERT_TRUE(t.wait_for([&] { return !difference(before, t, nullptr).empty(); })) << t.screen();
    ASSERT_TRUE(quiet(t));
}

// Player 1 moves: the key, then a wait until the top of the first strip
// (which a terminal of 10 x 8 still shows) has changed and output stopped.
void move_player_1(PtyTerm &t, const char *key)
{
    Picture before = take(t, 10, 8);
    t.send(key);
    ASSERT_TRUE(t.wait_for([&] { return !difference(before, t, nullptr).empty(); })) << key << "\n" << t.screen();
    ASSERT_TRUE(quiet(t));
}

// What the game draws while the terminal is small lands where it would have
// on a terminal that never changed: the same keys in a second game give the
// same picture, cell for cell.
TEST(ResizeKeepsThePicture, AGameGoesOnWhileTheTerminalIsSmall)
{
    PtyTerm resized(game(), held_clock()), steady(game(), held_clock());
    join_player_1(resized);
    join_player_1(steady);
    resized.resize(10, 8);
    hold(resized, 100);
    for (const char *key : {"a", "a", " ", "s"}) {
        move_player_1(resized, key);
        move_player_1(steady, key);
    }
    resized.resize(80, 25);
    Picture want = take(steady, 80, 25);
    EXPECT_TRUE(comes_back(want, resized)) << "\nthe same keys without a resize:\n" << steady.screen();
    EXPECT_EQ(resized.stderr_text(), "");
}

// A hall of fame: the whole table.
bool table_is_whole(PtyTerm &t)
{
    return t.text(30, 2, 19) == "Zelkon Hall of Fame" && t.text(29, 15, 5).find_first_not_of(' ') != std::string::npos;
}

TEST(ResizeKeepsThePicture, HallOfFame)
{
    PtyTerm t(game());
    ASSERT_TRUE(press_until(t, "h", [&] { return table_is_whole(t); })) << t.screen();
    ASSERT_TRUE(quiet(t));
    expect_whole_after(t, 80, 25, small_sizes);
    // A resize is no key press: the table stays until a key is typed.
    EXPECT_TRUE(table_is_whole(t)) << t.screen();
    t.send("x");
    EXPECT_TRUE(t.wait_for([&] { return on_title(t); })) << t.screen();
}

TEST(ResizeKeepsThePicture, NameEntry)
{
    PtyTerm t(game());
    ASSERT_TRUE(start_game_with_player_1(t)) << t.screen();
    ASSERT_TRUE(play_until_name_prompt(t)) << t.screen();
    t.send("\x1b[3~\x1b[3~\x1b[3~Bo"); // a drop key typed after the prompt came may stand in the name
    ASSERT_TEXT(t, 35, 6, "Bo");
    // The edit cell just after the name blinks.
    expect_whole_after(t, 80, 25, small_sizes, [](int c, int r) { return c == 37 && r == 6; });
    t.send("\r");
    EXPECT_TRUE(t.wait_for([&] { return t.text(29, 18, 21) == std::string(21, ' '); })) << t.screen();
    EXPECT_TEXT(t, 35, 6, "Bo        ");
}

// The library alone, on a terminal of its own size: the picture comes back
// whole, and drawing while the terminal is small goes into the picture at
// its own size, nothing wrapping into other rows.
TEST(ResizeKeepsThePicture, AProgramOnTheLibraryAtItsOwnSize)
{
    PtyOptions o;
    o.cols = 100;
    o.rows = 30;
    PtyTerm t(probe("picture"), o);
    ASSERT_TEXT(t, 97, 29, "OP"); // the last cells drawn
    ASSERT_TRUE(quiet(t));
    expect_whole_after(t, 100, 30, {{37, 9}, {1, 1}, {99, 30}, {100, 29}});

    Picture before = take(t, 100, 30);
    t.resize(30, 10);
    hold(t, 100);
    t.send("d"); // a row of '#' as wide as the picture, on row 5
    ASSERT_TEXT(t, 0, 5, std::string(30, '#'));
    t.send("s");
    ASSERT_TEXT(t, 0, 0, "size 100x30"); // the picture keeps its size
    t.resize(100, 30);
    EXPECT_TRUE(comes_back(before, t, [](int c, int r) { return r == 5 || (r == 0 && c < 11); }));
    EXPECT_TEXT(t, 0, 5, std::string(100, '#'));
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

// A terminal larger than the picture makes the picture grow; it keeps what
// it held, and its new bottom-right cell is where it scrolls.
TEST(ResizeKeepsThePicture, APictureGrowsWithTheTerminal)
{
    PtyOptions o;
    o.cols = 50;
    o.rows = 12;
    PtyTerm t(probe("picture"), o);
    ASSERT_TEXT(t, 47, 11, "UV"); // the last cells drawn
    ASSERT_TRUE(quiet(t));
    Picture before = take(t, 50, 12);
    t.resize(70, 20);
    t.send("s");
    ASSERT_TEXT(t, 0, 0, "size 70x20");
    EXPECT_TRUE(comes_back(before, t, [](int c, int r) { return r == 0 && c < 10; }));
    t.resize(60, 30); // taller, but narrower: 70 columns stay
    t.send("s");
    ASSERT_TEXT(t, 0, 0, "size 70x30");
    t.resize(70, 30);
    t.send("w"); // past the bottom-right cell (69, 29): up one row
    ASSERT_TEXT(t, 68, 28, "ab");
    EXPECT_TEXT(t, 0, 10, "ZA"); // what row 11 began with
    EXPECT_EQ(t.row_text(29), std::string(70, ' '));
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

// With the cursor off, the terminal's cursor is parked in the bottom-right
// cell of what the terminal shows: of the picture, or of its visible part
// while the terminal is smaller.
TEST(ResizeKeepsThePicture, AParkedCursorStaysInSight)
{
    PtyTerm t(probe("cursoroff"));
    ASSERT_TEXT(t, 10, 5, "abc|13 5");
    auto cursor_at = [&](int want_col, int want_row) {
        return t.wait_for([&] {
            int col, row;
            t.cursor(&col, &row);
            return col == want_col && row == want_row;
        });
    };
    EXPECT_TRUE(cursor_at(79, 24));
    t.resize(30, 8);
    EXPECT_TRUE(cursor_at(29, 7));
    t.resize(80, 25);
    EXPECT_TRUE(cursor_at(79, 24));
    EXPECT_TEXT(t, 10, 5, "abc|13 5");
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

// The one refresh after the terminal grew past the picture parks the
// cursor in the new bottom-right cell, not in the picture's old one.
TEST(ResizeKeepsThePicture, AParkedCursorFollowsATerminalThatGrew)
{
    PtyOptions o;
    o.cols = 50;
    o.rows = 12;
    PtyTerm t(probe("parkonce"), o);
    ASSERT_TEXT(t, 0, 0, "parked");
    auto cursor_at = [&](int want_col, int want_row) {
        return t.wait_for([&] {
            int col, row;
            t.cursor(&col, &row);
            return col == want_col && row == want_row;
        });
    };
    ASSERT_TRUE(cursor_at(49, 11));
    t.resize(70, 20);
    t.send("u");
    EXPECT_TRUE(cursor_at(69, 19)) << t.screen();
    EXPECT_TEXT(t, 0, 0, "parked");
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

// What a frame sends is only what changed; after a resize the whole picture
// is sent. After writes of every kind the two agree cell for cell.
TEST(ResizeKeepsThePicture, EveryKindOfWriteShowsAsAWholeRepaintDoes)
{
    PtyTerm t(probe("scribble"));
    ASSERT_TEXT(t, 0, 0, "done");
    ASSERT_TRUE(quiet(t));
    expect_whole_after(t, 80, 25, {{80, 24}});
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

// Every byte value 0 to 255 through every output call, at random places and
// across the last column and row; after each step's refresh the terminal
// is made a row smaller and large again, which draws the whole picture
// afresh. What the everyday refresh showed must be what the whole repaint
// shows, cell for cell, in the C locale and in UTF-8.
struct EveryByteCase {
    const char *name;
    const char *scenario;
    bool utf8;
};

std::ostream &operator<<(std::ostream &os, const EveryByteCase &c) { return os << c.name; }

class EveryByte : public ::testing::TestWithParam<EveryByteCase> {};

TEST_P(EveryByte, EachRefreshShowsWhatAWholeRepaintShows)
{
    PtyOptions o;
    o.utf8 = GetParam().utf8;
    o.env = {o.utf8 ? "LC_ALL=C.UTF-8" : "LC_ALL=C"};
    PtyTerm t(probe(GetParam().scenario), o);
    auto titled = [&](const std::string &want) { return t.wait_for([&] { return t.title() == want; }); };
    ASSERT_TRUE(titled("n 0")) << t.screen();
    constexpr int steps = 40; // each call takes 8 of its bytes or more a step: every value, more than once
    for (int step = 1; step <= steps; step++) {
        t.send("n");
        ASSERT_TRUE(titled("n " + std::to_string(step))) << t.screen();
        Picture refreshed = take(t, 80, 25);
        t.resize(80, 24);
        ASSERT_TRUE(titled("z " + std::to_string(step) + " 24")) << t.screen();
        t.resize(80, 25);
        ASSERT_TRUE(titled("z " + std::to_string(step) + " 25")) << t.screen();
        std::string diff = difference(refreshed, t, nullptr);
        ASSERT_EQ(diff, "") << "after step " << step << ", the whole repaint:\n" << t.screen();
    }
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, EveryByte,
                         ::testing::Values(EveryByteCase{"without_a_locale", "everybyte", false},
                                           EveryByteCase{"utf8", "everybyte_locale", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Fifty sizes in quick succession, a single cell among them: no crash, no
// sanitizer report, and the picture whole at the end.
TEST(ResizeKeepsThePicture, ManyQuickResizes)
{
    PtyOptions o;
    o.cols = 100;
    o.rows = 30;
    PtyTerm t(probe("picture"), o);
    ASSERT_TEXT(t, 97, 29, "OP");
    ASSERT_TRUE(quiet(t));
    Picture before = take(t, 100, 30);
    for (int i = 0; i < 50; i++) {
        int c = i % 10 == 0 ? 1 : 1 + (i * 37) % 120;
        int r = i % 10 == 0 ? 1 : 1 + (i * 17) % 40;
        t.resize(c, r);
        t.pump(i % 3 == 0 ? 0 : 5);
    }
    t.resize(100, 30);
    EXPECT_TRUE(comes_back(before, t));
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

TEST(ResizeKeepsThePicture, ManyQuickResizesInAGame)
{
    PtyTerm t(game(), held_clock());
    ASSERT_TEXT(t, 28, 9, "v" CONIO_VERSION_STRING " (ntsc), 8 players");
    t.send(" ");
    ASSERT_TEXT(t, 70, 24, "next25/25");
    t.send("lt"); // players 1 and 7 join
    ASSERT_TRUE(t.wait_text(2, 2, "    ")) << t.screen();
    ASSERT_TRUE(t.wait_text(62, 2, "    ")) << t.screen();
    t.send("  zz"); // both pieces down into sight
    ASSERT_TRUE(t.wait_for([&] { return piece_in_sight(t, 0) && piece_in_sight(t, 6); })) << t.screen();
    ASSERT_TRUE(quiet(t));
    Picture before = take(t, 80, 25);
    for (int i = 0; i < 50; i++) {
        t.resize(i % 7 == 0 ? 1 : 1 + (i * 29) % 100, i % 7 == 0 ? 1 : 1 + (i * 11) % 35);
        t.pump(i % 2 == 0 ? 0 : 5);
    }
    t.resize(80, 25);
    EXPECT_TRUE(comes_back(before, t));
    EXPECT_TRUE(t.running());
    EXPECT_EQ(t.stderr_text(), "");
}

} // namespace
