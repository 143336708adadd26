// The terminal check's rules: which cursor capabilities let curses place the
// cursor, and how the size is taken from the environment, the terminal and
// the description.
#include <gtest/gtest.h>

#include "conio_private.h"

namespace {

TEST(TermCheck, PlacesTheCursorWithAWayToEveryRowAndColumn)
{
    // The ways of moving that a description offers. The rule comes from
    // running the game on xterm descriptions cut down in these ways.
    const struct {
        const char *what;
        conio_motion m;
        bool places;
    } cases[] = {
        {"dumb: cr and a line feed", {.cr = true}, false},
        {"addressing alone", {.cup = true}, true},
        {"memory-relative addressing alone", {.mrcup = true}, true},
        {"xterm without cup", {.vpa = true, .hpa = true, .cuu = true, .cud = true, .cr = true}, true},
        {"row and column addressing", {.vpa = true, .hpa = true}, true},
        {"relative moves", {.cuu1 = true, .cud1 = true, .cr = true}, true},
        {"home and down, back with cub1", {.cud = true, .home = true, .cub1 = true}, true},
        {"clear homes the cursor", {.cud = true, .clear = true, .cr = true}, true},
        {"no way up", {.cud = true, .cud1 = true, .cr = true, .cub = true}, false},
        {"no way down", {.cuu = true, .cuu1 = true, .home = true, .cr = true}, false},
        {"no way back to the left", {.vpa = true, .cuu = true, .cud = true, .clear = true}, false},
        {"home is a way left", {.vpa = true, .home = true}, true},
        {"column addressing but no rows", {.hpa = true, .cr = true}, false},
        {"nothing", {}, false},
    };
    for (const auto &k : cases)
        EXPECT_EQ(conio_places_cursor(k.m), k.places) << k.what;
}

TEST(TermCheck, SizeFromEnvironmentThenTerminalThenDescription)
{
    const struct {
        int env, tty, description, size;
    } cases[] = {
        {0, 80, 24, 80}, {30, 25, 24, 30}, {0, 0, 24, 24}, {0, 0, 0, 0}, {0, 0, -1, 0}, {-2, 0, 7, 7},
    };
    for (const auto &k : cases)
        EXPECT_EQ(conio_pick_size(k.env, k.tty, k.description), k.size)
            << k.env << " " << k.tty << " " << k.description;

    const struct {
        const char *text;
        int value;
    } numbers[] = {{nullptr, 0}, {"", 0}, {"30", 30}, {"0", 0}, {"-5", 0}, {"30x", 0}, {"abc", 0}, {"99999999999", 0}};
    for (const auto &k : numbers)
        EXPECT_EQ(conio_env_number(k.text), k.value) << (k.text ? k.text : "(null)");
}

TEST(TermCheck, EitherPointerMayBeNull)
{
    int cols = -1;
    int result = conio_checkterm(&cols, nullptr);
    EXPECT_EQ(conio_checkterm(nullptr, nullptr), result);
    EXPECT_GE(cols, 0);
}

} // namespace
