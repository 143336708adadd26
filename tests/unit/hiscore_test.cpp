// The hall of fame's insertion and the name entry's key handling.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "conio.h"
#include "game.h"

namespace {

// Puts players' scores through the table's insertion and single keys through the name editor. The
// table and the player records are global, so the fixture resets both before each test. Insertion
// tests set scores in pf, call updatehiscore and compare the whole table as one string, while the
// editing test works on a local entry.
class Hiscore : public ::testing::Test {
protected:
    void SetUp() override
    {
        inithiscore();
        for (player &p : pf)
            p = player{};
    }
    // Overwrites scores from the top without sorting and leaves the owners alone, so callers pass
    // at most ten, highest first.
    static void table_scores(std::initializer_list<std::uint32_t> scores)
    {
        int n = 0;
        for (std::uint32_t s : scores)
            hiscorelist[n++].score = s;
    }
    static std::string scores()
    {
        std::string s;
        for (const hiscore &e : hiscorelist)
            s += std::to_string(e.score) + (e.owner == NO_OWNER ? "" : "@" + std::to_string(e.owner)) + " ";
        return s;
    }
};

TEST_F(Hiscore, AScoreMustBeatTheLastEntry)
{
    // A fresh table holds ten entries of 1, so a 1 only ties with the last and is refused.
    EXPECT_EQ(checkifhiscore(1), 0);
    EXPECT_EQ(checkifhiscore(2), 1);
    pf[0].score = 1; // a play whose pieces never landed
    updatehiscore();
    EXPECT_EQ(scores(), "1 1 1 1 1 1 1 1 1 1 ");
}

TEST_F(Hiscore, TiesGoBelowAndPlayersInOrder)
{
    table_scores({100, 90, 80, 70, 60, 50, 40, 30, 20, 10});
    pf[3].score = 70;
    pf[5].score = 70; // the same score: the lower-numbered player stands higher
    pf[6].score = 500;
    updatehiscore();
    EXPECT_EQ(scores(), "500@6 100 90 80 70 70@3 70@5 60 50 40 ");
    EXPECT_EQ(hiscorelist[5].stage, 0);
    EXPECT_STREQ(hiscorelist[5].name, "          ");
}

TEST_F(Hiscore, ALaterPlayerCanPushAnEarlierEntryOut)
{
    table_scores({100, 99, 98, 97, 96, 95, 94, 93, 92, 91});
    pf[0].score = 92;
    pf[0].lines = 7;
    pf[0].stage = 3;
    pf[1].score = 150;
    // pf[0]'s 92 first goes in below the old 92 and drives out 91; pf[1]'s 150 then moves
    // everything down and drives out pf[0]'s entry.
    updatehiscore();
    EXPECT_EQ(scores(), "150@1 100 99 98 97 96 95 94 93 92 ");
    for (const hiscore &e : hiscorelist)
        EXPECT_NE(e.owner, 0); // player 1 gets no prompt
    EXPECT_EQ(pf[0].score, 92); // and keeps the score

    inithiscore();
    // Without this the 150 would take the top again, and index 0 would not show pf[0]'s lines and
    // stage.
    pf[1].score = 0;
    updatehiscore();
    EXPECT_EQ(hiscorelist[0].lines, 7);
    EXPECT_EQ(hiscorelist[0].stage, 3);
}

// Types the keys into a blank name; the name as stored and the edit position.
struct EditCase {
    const char *what;
    std::vector<int> keys;
    std::string name;
    int p;
    bool done;
};

TEST_F(Hiscore, NameEditing)
{
    const EditCase cases[] = {
        {"letters", {'a', 'b', 'c'}, "abc       ", 3, false},
        {"Enter with nothing typed", {CONIO_KEY_ENTER}, "          ", 0, true},
        {"Delete at the first cell stays there", {CONIO_KEY_DC, CONIO_KEY_DC}, "          ", 0, false},
        {"Delete takes back the last letter", {'a', 'b', CONIO_KEY_DC, 'c'}, "ac        ", 2, false},
        {"keys past ten are ignored", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'x', 'y'}, "0123456789", 10,
         false},
        {"Delete then blanks the tenth", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'x', CONIO_KEY_DC},
         "012345678 ", 9, false},
        {"Backspace is stored as its low eight bits", {CONIO_KEY_BACKSPACE, 127, 8}, "\x07\x7f\x08       ", 3,
         false},
        {"a resize is not a key", {'a', CONIO_KEY_RESIZE, 'b'}, "ab        ", 2, false},
        {"special keys keep their low eight bits", {CONIO_KEY_UP, 0}, std::string("\x03\0        ", 10), 2, false},
    };
    for (const auto &k : cases) {
        hiscore e{};
        // Blanks ten bytes only: the eleventh keeps its zero from the initialiser, and the last
        // check expects it to survive.
        std::memset(e.name, ' ', 10);
        int p = 0;
        bool done = false;
        for (int key : k.keys)
            done = hiscore_editkey(e, p, key);
        // The explicit length matters because a name can hold a NUL, as in the last case, where a
        // C string would end early.
        EXPECT_EQ(std::string(e.name, 10), k.name) << k.what;
        EXPECT_EQ(p, k.p) << k.what;
        EXPECT_EQ(done, k.done) << k.what;
        EXPECT_EQ(e.name[10], '\0') << k.what;
    }
}

} // namespace
