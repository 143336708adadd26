// The game under rough handling: resizes on every screen, keys typed much
// faster than the frames, and a console opened and closed again and again.
#include "helpers.h"

namespace {

void shrink_and_grow(PtyTerm &t)
{
    t.resize(60, 20);
    t.pump(200); // some frames at the small size
    t.resize(80, 25);
    t.pump(100);
}

// What a whole hall-of-fame screen shows, row by row.
bool table_is_whole(PtyTerm &t)
{
    return t.text(30, 2, 19) == "Zelkon Hall of Fame" && t.text(29, 4, 22) == "score name stage+lines" &&
           t.text(29, 15, 5).find_first_not_of(' ') != std::string::npos;
}

TEST(Resize, OnTheTitleThenTheNextScreensAreWhole)
{
    PtyTerm t(game());
    ASSERT_TEXT(t, 28, 9, "v" CONIO_VERSION_STRING " (ntsc), 8 players");
    shrink_and_grow(t);
    ASSERT_TRUE(press_until(t, "h", [&] { return t.text(30, 2, 19) == "Zelkon Hall of Fame"; })) << t.screen();
    EXPECT_TRUE(t.wait_for([&] { return table_is_whole(t); })) << t.screen();
    ASSERT_TRUE(press_until(t, "x", [&] { return on_title(t); })) << t.screen();
    ASSERT_TEXT(t, 2, 22, "plr 1:a s l space"); // drawn afresh: the whole title again
    ASSERT_TEXT(t, 62, 23, "plr 8:v b n m");
    EXPECT_TRUE(t.running());
}

TEST(Resize, DuringAGameAndTheNameEntry)
{
    PtyTerm t(game());
    ASSERT_TRUE(start_game_with_player_1(t)) << t.screen();
    shrink_and_grow(t);
    ASSERT_TRUE(play_until_name_prompt(t)) << t.screen();
    shrink_and_grow(t); // a resize is no key: nothing lands in the name
    t.send("\x1b[3~\x1b[3~\x1b[3~Bo\r");
    ASSERT_TRUE(t.wait_for([&] { return t.text(29, 18, 21) == std::string(21, ' '); }, 20)) << t.screen();
    EXPECT_TEXT(t, 35, 6, "Bo        ");
    EXPECT_TRUE(table_is_whole(t)) << t.screen();
    EXPECT_TRUE(t.running());
}

TEST(KeysFasterThanFrames, NoneIsLost)
{
    PtyTerm t(game());
    ASSERT_TEXT(t, 28, 9, "v" CONIO_VERSION_STRING " (ntsc), 8 players");
    t.send(" ");
    ASSERT_TEXT(t, 0, 24, "next25/25");
    t.send("l9eo3jtn"); // all eight rotate keys at once: one a frame, every one acts
    for (int i = 0; i < 8; i++)
        ASSERT_TRUE(t.wait_text(10 * i + 2, 2, "    ")) << "player " << i + 1 << " joined\n" << t.screen();
}

TEST(Reopen, TheConsoleOpensAndClosesThreeTimesCleanly)
{
    PtyTerm t(probe("reopen"));
    EXPECT_CLEAN_EXIT(t, 0); // a leak or a bad access would be reported on standard error
    EXPECT_TRUE(same_modes(t.modes(), t.initial_modes()));
    EXPECT_NE(t.screen().find("reopened"), std::string::npos);
}

} // namespace
