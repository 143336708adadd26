// The screen pictures (doc/screens.md): cells written into the SVG read back
// exactly, the comparison names the cells that differ and skips masked ones,
// a damaged file is refused, and the drawing follows the terminal's rules.
#include <gtest/gtest.h>

#include <string>

#include "screen_svg.h"

namespace {

// A small screen with every kind of cell the reader must get back.
ScreenPicture sample()
{
    ScreenPicture p(6, 3);
    p.term = "xterm-256color";
    p.title = "a <sample> & more";
    const char *rows[3] = {"a&<>\"|", "  ##  ", "x|  |y"};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 6; c++)
            p.at(c, r).ch = std::string(1, rows[r][c]);
    p.at(5, 1).ch = "\xc3\xa9"; // a character of two bytes in UTF-8
    p.at(0, 0) = {"a", 3, -1, true, false};
    p.at(1, 0) = {"&", 255, 0, false, true};
    p.at(2, 1) = {" ", -1, 5, false, false};
    p.at(3, 1) = {" ", -1, 5, false, false};
    p.at(4, 2) = {"|", 7, 1, true, true};
    p.mask_row(2, 1, 2);
    p.mask_row(1, 5);
    return p;
}

TEST(ScreenSvg, CellsAndMasksReadBackExactly)
{
    ScreenPicture p = sample(), back;
    std::string error;
    ASSERT_TRUE(parse_picture_svg(picture_svg(p), back, error)) << error;
    EXPECT_EQ(back.cols, 6);
    EXPECT_EQ(back.rows, 3);
    EXPECT_EQ(back.term, "xterm-256color");
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 6; c++) {
            EXPECT_EQ(describe_cell(back.at(c, r)), describe_cell(p.at(c, r))) << c << "," << r;
            EXPECT_EQ(back.masked[r * 6 + c], p.masked[r * 6 + c]) << c << "," << r;
        }
    }
    EXPECT_TRUE(picture_differences(p, back).empty());
}

TEST(ScreenSvg, DifferencesNameTheCellAndSkipMaskedOnes)
{
    ScreenPicture committed = sample(), fresh = sample();
    fresh.masked.assign(fresh.masked.size(), false);
    fresh.at(0, 0).bold = false;    // an attribute
    fresh.at(3, 0).ch = "x";        // a character
    fresh.at(2, 1).bg = 4;          // a background
    fresh.at(1, 2).ch = "z";        // masked in the committed picture
    fresh.at(5, 1).reverse = true;  // masked too
    auto d = picture_differences(committed, fresh);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0], "row 0, column 0: committed 'a' fg 3 bg -1 bold, now 'a' fg 3 bg -1");
    EXPECT_EQ(d[1], "row 0, column 3: committed '>' fg -1 bg -1, now 'x' fg -1 bg -1");
    EXPECT_EQ(d[2], "row 1, column 2: committed ' ' fg -1 bg 5, now ' ' fg -1 bg 4");
    // A cell masked in the fresh picture only is skipped as well.
    fresh = sample();
    committed.masked.assign(committed.masked.size(), false);
    fresh.at(1, 2).ch = "z";
    EXPECT_TRUE(picture_differences(committed, fresh).empty());

    EXPECT_EQ(picture_differences(sample(), ScreenPicture(6, 4)).size(), 1u) << "a size is one difference";
}

TEST(ScreenSvg, ADamagedFileIsRefused)
{
    std::string good = picture_svg(sample());
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string s = good;
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    const struct {
        const char *what;
        std::string svg;
    } cases[] = {
        {"no data block", "<svg></svg>"},
        {"another version", replaced("vorkanz-screen 1 ", "vorkanz-screen 2 ")},
        {"a row missing", replaced("row 1 |", "nothing |")},
        {"a row too short", replaced("|x|  |y|", "|x|  |")},
        {"a row too long", replaced("|x|  |y|", "|x|  |yy|")},
        {"runs short of the width", replaced("|x|  |y| ", "|x|  |y| 1:0:0:- ")},
        {"an unknown flag", replaced(":b ", ":q ")},
        {"a mask past the edge", replaced("mask 2 1-2", "mask 2 1-9")},
        {"an unknown entity", replaced("|a&amp;", "|a&nbsp;")},
    };
    for (const auto &k : cases) {
        ScreenPicture out;
        std::string error;
        EXPECT_FALSE(parse_picture_svg(k.svg, out, error)) << k.what;
        EXPECT_FALSE(error.empty()) << k.what;
    }
}

TEST(ScreenSvg, DrawnInTheTerminalsColours)
{
    ScreenPicture p(3, 1);
    p.at(0, 0) = {"Y", 3, -1, true, false};  // bold yellow shows bright yellow, in bold
    p.at(1, 0) = {" ", 2, 4, false, true};   // reverse: green background
    p.at(2, 0) = {"<", -1, -1, false, false}; // the default colour; escaped
    std::string svg = picture_svg(p);
    EXPECT_NE(svg.find("fill=\"#ffff00\" font-weight=\"bold\"><tspan x=\"1\">Y</tspan>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("width=\"10\" height=\"20\" fill=\"#00cd00\"/>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("fill=\"#e5e5e5\"><tspan x=\"21\">&lt;</tspan>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("font-family=\"DejaVu Sans Mono,"), std::string::npos);
}

} // namespace
