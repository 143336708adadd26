// The pace of input on a real terminal: a byte 255 while a screen polls
// holds nothing up, and the name entry takes a burst of keys one at a time.
#include <set>

#include "helpers.h"

namespace {

// The leftmost logo column on the row, or -1 while none shows.
int logo_left(const PtyTerm &t, int row)
{
    std::string r = t.row_text(row);
    size_t at = r.find('#');
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

TEST(Pacing, Byte255WhileTheProbePollsKeepsTheFramesGoing)
{
    PtyTerm t(probe("frames"));
    ASSERT_TEXT(t, 0, 0, "frame 1");
    auto frame_now = [&] { return std::stoul(t.text(6, 0, 8)); };
    for (int round = 0; round < 2; round++) {
        t.send("\xff");
        unsigned long start = frame_now();
        ASSERT_TRUE(t.wait_for([&] { return frame_now() >= start + 20; })) << "the frames stopped\n" << t.screen();
    }
    t.send("k");
    ASSERT_TEXT(t, 0, 1, "key 107 at frame"); // the next key arrives, not the 255s
    t.send("q");
    EXPECT_CLEAN_EXIT(t, 0);
}

TEST(Pacing, Byte255OnTheTitleKeepsTheLogoMovingAndTheNextKeyArrives)
{
    PtyTerm t(game());
    ASSERT_TEXT(t, 28, 9, "v" CONIO_VERSION_STRING " (ntsc), 8 players");
    t.send("\xff");
    std::set<int> columns; // the logo moves a column a frame
    EXPECT_TRUE(t.wait_for([&] {
        columns.insert(logo_left(t, 1));
        return columns.size() >= 12;
    })) << "the title's frames stopped\n" << t.screen();
    t.send("h");
    ASSERT_TEXT(t, 30, 2, "Zelkon Hall of Fame");
}

// The name's cells, with the blanks a stray key of the game may have left
// in front of the letters taken off.
std::string typed_name(const PtyTerm &t)
{
    std::string name = t.text(35, 6, 10);
    size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    size_t last = name.find_last_not_of(' ');
    return name.substr(first, last - first + 1);
}

TEST(Pacing, ABurstTypedIntoTheNameEntryAppearsOneLetterAtATime)
{
    PtyTerm t(game());
    ASSERT_TRUE(start_game_with_player_1(t)) << t.screen();
    ASSERT_TRUE(play_until_name_prompt(t)) << t.screen();
    const std::string burst = "abcdefg"; // room for three stray blanks in front
    t.send(burst);
    // Every state the name passes through is a beginning of the burst; the
    // whole burst arrives, and on the way it grows a letter at a time.
    std::set<std::string> seen;
    bool only_prefixes = true;
    ASSERT_TRUE(t.wait_for([&] {
        std::string now = typed_name(t);
        only_prefixes = only_prefixes && burst.starts_with(now);
        seen.insert(now);
        return now == burst;
    }, 20)) << t.screen();
    EXPECT_TRUE(only_prefixes);
    // Letters come 8 frames apart, far slower than the screen is read: each
    // of the seven states shows (one may slip by on a busy machine).
    seen.erase("");
    EXPECT_GE(seen.size(), burst.size() - 1) << "the burst is taken a letter at a time, not several at once";
    t.send("\r");
    ASSERT_TRUE(t.wait_for([&] { return t.text(29, 18, 22) == std::string(22, ' '); }, 20)) << t.screen();
    EXPECT_EQ(typed_name(t), burst);
}

} // namespace
