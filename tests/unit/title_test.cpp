// The title screen's drawing routines: centring, logo rows at each offset,
// the scroll cycle and the key chart.
#include <gtest/gtest.h>

#include "fake_wallclock.h"
#include "fixtures.h"
#include "game.h"
#include "shapes.h"

namespace {

using Title = OpenConsole;

TEST_F(Title, CentringRoundsDownAndCutsAtTheRightEdge)
{
    const struct {
        std::string text;
        int col;
    } cases[] = {
        {"Zelkon Hall of Fame", 30}, // odd: half a column left of centre
        {"score name stage+lines", 29},
        {"ab", 39},
        {std::string(79, 'x'), 0},
        {std::string(80, 'y'), 0},
    };
    for (const auto &k : cases) {
        gotoxy(0, 3);
        cclear(80);
        gotoxy(5, 3);
        cputs_c(k.text.c_str());
        EXPECT_EQ(text(k.col, 3, static_cast<int>(k.text.size())), k.text) << k.text;
        EXPECT_EQ(text(0, 3, k.col), std::string(k.col, ' ')) << k.text;
    }
    std::string long_text = std::string(80, 'a') + "bcd";
    cputsy_c(6, long_text.c_str());
    EXPECT_EQ(text(0, 6), std::string(80, 'a'));
    EXPECT_EQ(text(0, 7, 3), "   ");

    gotoxy(3, 9);
    cputs_c("");
    EXPECT_EQ(wherex(), 40);
    EXPECT_EQ(wherey(), 9);
}

TEST_F(Title, LogoRowsAtEachOffset)
{
    title_printstring(1, 0, 0);
    std::string logo = text(0, 1, 48);
    ASSERT_EQ(logo.find_first_not_of("# "), std::string::npos);
    ASSERT_NE(logo.find('#'), std::string::npos);
    const struct {
        int offset;
        std::string row;
    } cases[] = {
        {0, logo + std::string(32, ' ')},
        {-1, " " + logo + std::string(31, ' ')},
        {-79, std::string(79, ' ') + logo.substr(0, 1)},
        {48, std::string(80, ' ')},
        {1, logo.substr(1) + std::string(33, ' ')},
        {-40, std::string(40, ' ') + logo.substr(0, 40)},
    };
    for (const auto &k : cases) {
        title_printstring(2, 0, static_cast<std::int8_t>(k.offset));
        EXPECT_EQ(text(0, 2), k.row) << "offset " << k.offset;
        EXPECT_EQ(text(0, 3, 1), " ") << "nothing spills into the next row";
    }
}

TEST(TitleScroll, OffsetCyclesThrough128Frames)
{
    std::int8_t o = 0;
    int steps = 0;
    do {
        std::int8_t next = title_next_offset(o);
        if (o == -79)
            EXPECT_EQ(next, 48);
        else
            EXPECT_EQ(next, o - 1);
        o = next;
        steps++;
    } while (o != 0 && steps < 1000);
    EXPECT_EQ(steps, 128);
}

// The title's frames run on the fake wall clock, two readings a frame; the
// menu key is typed at the start of the frame asked for.
int quit_frame = 0;

void type_h_at_quit_frame(int reading)
{
    if (reading == 2 * quit_frame - 1)
        cungetc('h');
}

// Runs one visit of the title for the number of frames; returns its key.
std::uint8_t visit_title(int frames)
{
    _conio_waitvblank_reset();
    fake_wallclock_set(100, 21);
    quit_frame = frames;
    fake_wallclock_hook(type_h_at_quit_frame);
    std::uint8_t key = title();
    fake_wallclock_hook(nullptr);
    return key;
}

TEST_F(Title, ASecondVisitContinuesTheColoursAndStartsTheLogoAtColumnZero)
{
    title_printstring(10, 0, 0); // the top logo row at offset 0, for reference
    const std::string logo_at_zero = text(0, 10);
    const std::uint8_t start = ccnt;
    const int first_visit = 16 + ((5 - start) & 15); // ends with the colour phase at 5, not 0
    ASSERT_EQ(visit_title(first_visit), 'h');
    EXPECT_EQ(ccnt, static_cast<std::uint8_t>(start + first_visit));
    EXPECT_NE(text(0, 1), logo_at_zero) << "the logo moved during the first visit";

    const std::uint8_t phase = ccnt;
    ASSERT_EQ(visit_title(1), 'h'); // the second visit's first frame stays on screen
    EXPECT_EQ(ccnt, static_cast<std::uint8_t>(phase + 1));
    EXPECT_EQ(text(0, 1), logo_at_zero) << "the logo starts at column 0 again";
    const conio_pairlayout layout = conio_layout_for(COLOR_PAIRS); // the off-screen console's
    for (int i = 0; i < 7; i++) {
        int col = static_cast<int>(text(0, i + 1).find('#'));
        ASSERT_GE(col, 0) << "logo row " << i;
        conio_pairchoice want = conio_choose_pair(colortable[(phase + i) & 15], 0, 0, layout);
        EXPECT_EQ(pair_at(col, i + 1), want.pair) << "logo row " << i << " continues the colour cycle";
        EXPECT_EQ(bold_at(col, i + 1), want.bold) << "logo row " << i;
    }
}

TEST_F(Title, KeyChart)
{
    title_printcontroller();
    EXPECT_EQ(text(0, 22), "  plr 1:a s l space   plr 2:7 8 9 0       plr 3:q w e r       plr 4:u i o p     ");
    EXPECT_EQ(text(0, 23), "  plr 5:1 2 3 4       plr 6:g h j k       plr 7:5 6 t z       plr 8:v b n m     ");
}

} // namespace
