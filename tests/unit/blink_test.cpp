// The blinks a player sees, frame by frame over the fake wall clock: the
// title's start line, reversed 8 frames and plain 8, and the name entry's
// cell under the edit position, highlighted 32 frames and plain 32, each in
// step with its own frame counter.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_wallclock.h"
#include "fixtures.h"
#include "game.h"

namespace {

// With the clock stepping 21 ms a reading, every frame wait takes exactly
// two readings: frame n begins with reading 2n - 1, when the window still
// holds what frame n - 1 drew.
std::function<void(int frame)> at_frame;

void on_reading(int reading)
{
    if (reading % 2 == 1 && at_frame)
        at_frame((reading + 1) / 2);
}

// How a cell looks: its colour pair and bold, as the console chooses them.
struct Look {
    int pair;
    bool bold;
    bool operator==(const Look &) const = default;
};

Look look_of(int fg, int reverse)
{
    conio_pairchoice c = conio_choose_pair(fg, 0, reverse, conio_layout_for(COLOR_PAIRS));
    return {c.pair, c.bold};
}

class Blink : public OpenConsole {
protected:
    void SetUp() override
    {
        OpenConsole::SetUp();
        fake_wallclock_hook(on_reading);
    }
    // Frames are counted afresh from here.
    static void restart_frames()
    {
        _conio_waitvblank_reset();
        fake_wallclock_set(100, 21);
    }
    void TearDown() override
    {
        fake_wallclock_hook(nullptr);
        at_frame = nullptr;
        OpenConsole::TearDown();
    }
    static Look look_at(int col, int row) { return {pair_at(col, row), bold_at(col, row)}; }
    // The frames (from 1) in which the cells looked unlike `want`, as text.
    static std::string mismatches(const std::vector<Look> &seen, const std::function<Look(int frame)> &want)
    {
        std::string s;
        for (std::size_t n = 1; n < seen.size(); n++)
            if (!(seen[n] == want(static_cast<int>(n))))
                s += " " + std::to_string(n);
        return s;
    }
};

// Reversed while bit 3 of the title's counter, after the frame's step, is
// set. The counter starts near its wrap so that the blink runs across it.
TEST_F(Blink, TheTitlesStartLineIsReversedEightFramesAndPlainEight)
{
    const std::string line = "Press SPACE to start";
    const Look reversed = look_of(14, 1), plain = look_of(14, 0);
    ASSERT_FALSE(reversed == plain);
    for (std::uint8_t start : {250, 3}) {
        ccnt = start;
        restart_frames();
        constexpr int frames = 40;
        std::vector<Look> seen(frames + 1, Look{-1, false});
        bool whole_line = true;
        at_frame = [&](int frame) {
            int drawn = frame - 1; // the frame whose drawing the window holds
            if (drawn >= 1 && drawn <= frames) {
                seen[drawn] = look_at(30, 14);
                for (int c = 30; c < 30 + static_cast<int>(line.size()); c++)
                    whole_line = whole_line && look_at(c, 14) == seen[drawn];
                whole_line = whole_line && text(30, 14, static_cast<int>(line.size())) == line;
            }
            if (frame == frames + 1)
                cungetc('h'); // read at the end of this frame
        };
        ASSERT_EQ(title(), 'h');
        EXPECT_EQ(ccnt, static_cast<std::uint8_t>(start + frames + 1));
        auto want = [&](int n) { return (static_cast<std::uint8_t>(start + n) & 8) ? reversed : plain; };
        EXPECT_EQ(mismatches(seen, want), "") << "frames from counter " << int(start) << " that look wrong";
        EXPECT_TRUE(whole_line) << "the whole line blinks as one";
    }
}

// The cell under the edit position: highlighted (yellow, reversed) while
// bit 5 of the name entry's counter is clear, plain white while it is set.
// The player's score just beats the tenth entry, so the name is typed on
// the table's last row, screen row 15.
TEST_F(Blink, TheNameEntrysCellIsHighlightedThirtyTwoFramesAndPlainThirtyTwo)
{
    const Look highlighted = look_of(14, 1), plain = look_of(15, 0);
    for (std::uint8_t start : {200, 40}) {
        inithiscore();
        for (int n = 0; n < HISCORES; n++)
            hiscorelist[n].score = 100 - 10 * n; // the last entry holds 10
        for (player &q : pf)
            q = player{};
        pf[3].score = 11;
        updatehiscore();
        ASSERT_EQ(hiscorelist[9].owner, 3);
        blinkcnt = start;
        restart_frames();
        constexpr int frames = 80; // every change of more than a whole cycle
        std::vector<Look> seen(frames + 1, Look{-1, false});
        at_frame = [&](int frame) {
            int drawn = frame - 1;
            if (drawn >= 1 && drawn <= frames)
                seen[drawn] = look_at(35, 15);
            if (frame == frames + 1)
                cungetc('\r'); // taken within the next 8 frames
        };
        enterhiscore();
        // Frame n draws the cell with the counter as n - 1 frames have left it.
        auto want = [&](int n) { return (static_cast<std::uint8_t>(start + n - 1) & 32) ? plain : highlighted; };
        EXPECT_EQ(mismatches(seen, want), "") << "frames from counter " << int(start) << " that look wrong";
        EXPECT_EQ(hiscorelist[9].owner, NO_OWNER) << "the name was entered";
    }
}

} // namespace
