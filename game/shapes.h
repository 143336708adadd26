// The four piece shapes in their four rotations, and the colour table.
#ifndef VORKANZ_SHAPES_H
#define VORKANZ_SHAPES_H

#include <array>
#include <cstdint>

// A shape's box is size x size cells. Each rotation table holds the box row
// by row with a row length of size (cell (r, c) at r * size + c); the unused
// tail is 0. A filled cell is 1. Rotation k + 1 is rotation k turned a
// quarter clockwise within the box.
struct blockshape {
    std::uint8_t size;
    std::uint8_t rot[4][16];
};

// Builds a rotation table from a picture: rows separated by '/', '#' filled.
constexpr void draw_rotation(std::uint8_t (&cells)[16], const char *picture)
{
    int i = 0;
    for (const char *p = picture; *p != '\0'; p++)
        if (*p != '/')
            cells[i++] = (*p == '#') ? 1 : 0;
}

constexpr blockshape make_shape(std::uint8_t size, const char *r0, const char *r1, const char *r2,
                                const char *r3)
{
    blockshape s{size, {}};
    draw_rotation(s.rot[0], r0);
    draw_rotation(s.rot[1], r1);
    draw_rotation(s.rot[2], r2);
    draw_rotation(s.rot[3], r3);
    return s;
}

// *INDENT-OFF*
//                                    rotation 0             1                      2                      3
constexpr blockshape blk2_1 = make_shape(2, "##/##",               "##/##",               "##/##",               "##/##");               // square
constexpr blockshape blk3_1 = make_shape(3, ".#./###/...",         ".#./.##/.#.",         ".../###/.#.",         ".#./##./.#.");         // T
constexpr blockshape blk3_2 = make_shape(3, "#../###/...",         ".##/.#./.#.",         ".../###/..#",         ".#./.#./##.");         // J
constexpr blockshape blk4_1 = make_shape(4, "..../####/..../....", "..#./..#./..#./..#.", "..../..../####/....", ".#../.#../.#../.#.."); // bar
// *INDENT-ON*

constexpr std::array<blockshape, 4> myblocks = {blk2_1, blk3_1, blk3_2, blk4_1};

// Console colour (0..15) of each piece colour index 0..15.
constexpr std::array<std::uint8_t, 16> colortable = {6, 4, 13, 7, 12, 11, 14, 15, 15, 10, 11, 2, 9, 5, 3, 1};

constexpr int filled_cells(const blockshape &s, int rot)
{
    int n = 0;
    for (int i = 0; i < s.size * s.size; i++)
        n += s.rot[rot][i];
    return n;
}

constexpr bool rotation_zero_in_top_rows(const blockshape &s)
{
    for (int i = 2 * s.size; i < s.size * s.size; i++)
        if (s.rot[0][i] != 0)
            return false;
    return true;
}

constexpr bool shapes_are_sound()
{
    for (const auto &s : myblocks)
        for (int r = 0; r < 4; r++)
            if (filled_cells(s, r) != 4 || !rotation_zero_in_top_rows(s))
                return false;
    return true;
}
static_assert(shapes_are_sound(), "every rotation has four cells; rotation 0 fills only the two top rows");

#endif
