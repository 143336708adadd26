// The name entry frame by frame, over the fake wall clock: the pace of one
// key every 8 frames, the prompts in player order, and the keys typed before
// a prompt.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_wallclock.h"
#include "fixtures.h"
#include "game.h"

namespace {

// With the clock stepping 21 ms a reading, every frame wait takes exactly
// two readings: frame n begins with reading 2n - 1.
std::function<void(int frame)> at_frame;

void on_reading(int reading)
{
    if (reading % 2 == 1 && at_frame)
        at_frame((reading + 1) / 2);
}

class NameEntry : public OpenConsole {
protected:
    void SetUp() override
    {
        OpenConsole::SetUp();
        inithiscore();
        for (int i = 0; i < PLAYERS; i++) {
            pf[i] = player{};
            pf[i].scrx = static_cast<std::uint8_t>(STRIP_WIDTH * i);
        }
        _conio_waitvblank_reset();
        fake_wallclock_set(100, 21);
        fake_wallclock_hook(on_reading);
    }
    void TearDown() override
    {
        fake_wallclock_hook(nullptr);
        at_frame = nullptr;
        OpenConsole::TearDown();
    }
    // Keys waiting in the input queue, the first to be read first.
    static void type(const std::string &keys)
    {
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) // curses' push-back is last in, first out
            cungetc(static_cast<unsigned char>(*it));
    }
    static std::string name(int n) { return std::string(hiscorelist[n].name, 10); }
};

TEST_F(NameEntry, TakesABurstOneKeyEveryEightFramesAndLosesNone)
{
    pf[0].score = 500;
    updatehiscore();
    const std::string burst = "abcdefg";
    std::vector<int> taken_at; // the frame by whose start each letter had been taken
    std::size_t letters = 0;
    at_frame = [&](int frame) {
        if (frame == 1)
            type(burst + "\r"); // all at once, while the prompt is up
        std::size_t now = name(0).find_last_not_of(' ') + 1;
        if (name(0) == std::string(10, ' '))
            now = 0;
        if (now != letters)
            taken_at.push_back(frame);
        letters = now;
    };
    enterhiscore();
    EXPECT_EQ(name(0), burst + "   ") << "every key typed is in the name";
    ASSERT_EQ(taken_at.size(), burst.size()) << "one letter at a time";
    for (std::size_t i = 1; i < taken_at.size(); i++)
        EXPECT_EQ(taken_at[i] - taken_at[i - 1], 8) << "letters " << i - 1 << " and " << i;
    EXPECT_LE(taken_at[0], 9) << "the first key waits at most 8 frames";
}

TEST_F(NameEntry, PromptsComeInPlayerOrderAndEachPlayerTypesTheirOwnName)
{
    pf[2].score = 50;
    pf[5].score = 100;
    pf[6].score = 70;
    updatehiscore(); // the table: player 6's 100, player 7's 70, player 3's 50
    std::vector<std::string> prompts;
    at_frame = [&](int) {
        std::string prompt = text(29, 18, 21);
        if (prompt.starts_with("Player ") && (prompts.empty() || prompts.back() != prompt)) {
            prompts.push_back(prompt);
            type(std::string(1, static_cast<char>('A' + prompt[7] - '1')) + "\r");
        }
    };
    enterhiscore();
    EXPECT_EQ(prompts, (std::vector<std::string>{"Player 3 - enter name", "Player 6 - enter name",
                                                 "Player 7 - enter name"}));
    EXPECT_EQ(name(0), "F         ");
    EXPECT_EQ(name(1), "G         ");
    EXPECT_EQ(name(2), "C         ");
    EXPECT_EQ(text(29, 18, 51), std::string(51, ' ')) << "the prompt line is cleared at the end";
}

TEST_F(NameEntry, KeysTypedBeforeThePromptAreDiscarded)
{
    pf[1].score = 300;
    pf[4].score = 200;
    updatehiscore();
    type("zz"); // typed while the game ended
    // Each name is typed once the queue is empty, so that it comes after
    // whatever is still waiting (curses' push-back puts keys in front).
    std::string last_prompt, to_type;
    at_frame = [&](int) {
        std::string prompt = text(29, 18, 21);
        if (prompt.starts_with("Player ") && prompt != last_prompt) {
            last_prompt = prompt;
            to_type = prompt[7] == '2' ? "ab\ryy" : "cd\r"; // the y's come after player 2's Enter
        }
        if (!to_type.empty() && !kbhit()) {
            type(to_type);
            to_type.clear();
        }
    };
    enterhiscore();
    EXPECT_EQ(name(0), "ab        ");
    EXPECT_EQ(name(1), "cd        ");
}

} // namespace
