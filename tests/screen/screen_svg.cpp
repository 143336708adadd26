// Screens as SVG pictures: the drawing (cell backgrounds, then the text of
// each row in runs of one colour), the cell data block that reads back
// exactly, and the cell-by-cell comparison.
//
// The data block sits in <metadata id="vorkanz-screen">, one line per row:
//   vorkanz-screen 1 cols=80 rows=25 term=xterm-256color
//   row 3 |<the row's 80 characters, & < > as entities>| 10:-1:-1:- 48:1:-1:b 22:-1:-1:-
//   mask 1 0-79
// After the characters come the attribute runs, count:fg:bg:flags, whose
// counts add up to the row's width; flags are b (bold), r (reverse) or -.
// Colours are palette indexes as the terminal reports them, -1 the default.
// A mask line lists the column ranges of that row left out of comparisons.
#include "screen_svg.h"

#include <cstdio>
#include <sstream>

namespace {

constexpr int CELL_W = 10;   // pixels per column
constexpr int CELL_H = 20;   // pixels per row
constexpr int BASELINE = 15; // from the top of a row
constexpr int FONT_SIZE = 16;
constexpr int PAD = 12;      // the frame around the screen
constexpr const char *FONTS = "DejaVu Sans Mono, Menlo, Consolas, Liberation Mono, monospace";
constexpr const char *SCREEN_BG = "#000000";  // the default background
constexpr const char *DEFAULT_FG = "#e5e5e5"; // the default foreground
constexpr const char *BRIGHT_FG = "#ffffff";  // the default foreground in bold
constexpr const char *FRAME = "#1c1c1c";
// write_data puts this word in the metadata id and at the start of the header line, and
// parse_picture_svg builds both of its patterns from it. Changing it makes the pictures already
// written unreadable.
constexpr const char *MAGIC = "vorkanz-screen";

// xterm's default colours 0..15.
constexpr const char *XTERM16[16] = {
    "#000000", "#cd0000", "#00cd00", "#cdcd00", "#0000ee", "#cd00cd", "#00cdcd", "#e5e5e5",
    "#7f7f7f", "#ff0000", "#00ff00", "#ffff00", "#5c5cff", "#ff00ff", "#00ffff", "#ffffff",
};

// Masking with 255 keeps a part to two hex digits, so the result has the fixed form #rrggbb: 95,
// 135, 255 gives "#5f87ff".
std::string hex(int r, int g, int b)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r & 255, g & 255, b & 255);
    return buf;
}

// Palette index 0..255 as xterm shows it: 16 colours, the 6x6x6 cube, 24 greys.
std::string palette(int i)
{
    if (i < 0 || i > 255) // a colour given as RGB, which this terminal does not report
        return DEFAULT_FG;
    if (i < 16)
        return XTERM16[i];
    // The index less 16 is a three-digit number in base 6, red first. For 110, n is 94 and its
    // digits are 2, 3 and 4, so the levels are 135, 175 and 215: "#87afd7".
    if (i < 232) {
        static constexpr int level[6] = {0, 95, 135, 175, 215, 255};
        int n = i - 16;
        return hex(level[n / 36], level[n / 6 % 6], level[n % 6]);
    }
    // The greys run in steps of 10 from 8 at index 232 to 238 at index 255.
    int grey = 8 + 10 * (i - 232);
    return hex(grey, grey, grey);
}

// The colours a person sees in the cell. Like xterm, a bold foreground of
// colour 0..7 shows in its bright form 8..15; reverse swaps the two.
void drawn_colours(const Cell &c, std::string &fg, std::string &bg)
{
    int f = c.fg;
    // Bold red, index 1, becomes 9 here. The default foreground, -1, fails the range test and gets
    // its bold form from BRIGHT_FG below; a background is not brightened.
    if (c.bold && f >= 0 && f < 8)
        f += 8;
    fg = f >= 0 ? palette(f) : c.bold ? BRIGHT_FG : DEFAULT_FG;
    bg = c.bg >= 0 ? palette(c.bg) : SCREEN_BG;
    // The swap has to come last, so that a brightened foreground ends up as the background: a bold
    // reverse cell in default colours is black on "#ffffff".
    if (c.reverse)
        std::swap(fg, bg);
}

// Works byte by byte, which leaves UTF-8 intact because the bytes of a longer character are all
// 0x80 or above. As '<' is escaped, no cell text can form the "</metadata>" that the reader
// searches for. A new entity here needs its counterpart in read_char.
std::string xml_escape(const std::string &s)
{
    std::string out;
    for (char ch : s) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch;
        }
    }
    return out;
}

// Compares the stored indexes, not the drawn colours: bold colour 1 and bold colour 9 look alike
// but count as different, which the data block needs to read back exactly.
bool same_attrs(const Cell &a, const Cell &b)
{
    return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.reverse == b.reverse;
}

bool same_cell(const Cell &a, const Cell &b) { return a.ch == b.ch && same_attrs(a, b); }

// The "-" keeps the field from being empty, since parse_row's scan needs at least one flag
// character. A cell with both flags gives "br".
std::string flags(const Cell &c)
{
    std::string f = std::string(c.bold ? "b" : "") + (c.reverse ? "r" : "");
    return f.empty() ? "-" : f;
}

// The reader counts characters, one for each column, so every cell must hold exactly one
// character, with " " for a blank. An empty cell would shift the rest of its row.
void write_data(std::ostringstream &o, const ScreenPicture &p)
{
    o << "<metadata id=\"" << MAGIC << "\">\n";
    o << MAGIC << " 1 cols=" << p.cols << " rows=" << p.rows << " term=" << xml_escape(p.term) << "\n";
    for (int r = 0; r < p.rows; r++) {
        o << "row " << r << " |";
        for (int c = 0; c < p.cols; c++)
            o << xml_escape(p.at(c, r).ch);
        o << "|";
        for (int c = 0; c < p.cols;) {
            int n = 1;
            // Extends the run while the attributes equal those of its first cell. A row of 80
            // plain cells becomes the single run 80:-1:-1:-.
            while (c + n < p.cols && same_attrs(p.at(c + n, r), p.at(c, r)))
                n++;
            const Cell &a = p.at(c, r);
            o << " " << n << ":" << a.fg << ":" << a.bg << ":" << flags(a);
            c += n;
        }
        o << "\n";
    }
    // Masks follow all the rows. Ranges include both ends and are joined without blanks, because
    // parse_mask reads the list as one word: columns 0 to 3 and 10 to 79 give "0-3,10-79".
    for (int r = 0; r < p.rows; r++) {
        std::string ranges;
        for (int c = 0; c < p.cols;) {
            if (!p.masked[r * p.cols + c]) {
                c++;
                continue;
            }
            int to = c;
            while (to + 1 < p.cols && p.masked[r * p.cols + to + 1])
                to++;
            ranges += (ranges.empty() ? "" : ",") + std::to_string(c) + "-" + std::to_string(to);
            c = to + 1;
        }
        if (!ranges.empty())
            o << "mask " << r << " " << ranges << "\n";
    }
    o << "</metadata>\n";
}

// Joins neighbours by the background as drawn, so a reverse cell can share a rectangle with a
// plain one. A run of 20 cells from column 10 of row 14 is one rectangle at x 100, y 280, 200
// wide. The crispEdges hint is there against blurred seams between touching rectangles.
void write_backgrounds(std::ostringstream &o, const ScreenPicture &p)
{
    o << "<g shape-rendering=\"crispEdges\">\n";
    for (int r = 0; r < p.rows; r++) {
        for (int c = 0; c < p.cols;) {
            std::string fg, bg, fg2, bg2;
            drawn_colours(p.at(c, r), fg, bg);
            int n = 1;
            while (c + n < p.cols) {
                drawn_colours(p.at(c + n, r), fg2, bg2);
                if (bg2 != bg)
                    break;
                n++;
            }
            // picture_svg has already painted the whole screen in this colour, so these runs need
            // no rectangle. Palette index 0 is the same black and is left out too.
            if (bg != SCREEN_BG)
                o << "<rect x=\"" << c * CELL_W << "\" y=\"" << r * CELL_H << "\" width=\"" << n * CELL_W
                  << "\" height=\"" << CELL_H << "\" fill=\"" << bg << "\"/>\n";
            c += n;
        }
    }
    o << "</g>\n";
}

// Each character is placed at its own cell, in a span of its own (renderers
// that take one position per span still keep the grid), so that the grid
// holds in any font; blanks are not written.
void write_text(std::ostringstream &o, const ScreenPicture &p)
{
    for (int r = 0; r < p.rows; r++) {
        std::ostringstream row;
        for (int c = 0; c < p.cols;) {
            // A blank ends the run of text. Its background, reversed or not, comes from
            // write_backgrounds.
            if (p.at(c, r).ch == " ") {
                c++;
                continue;
            }
            std::string fg, bg, fg2, bg2;
            drawn_colours(p.at(c, r), fg, bg);
            bool bold = p.at(c, r).bold;
            int n = 1;
            while (c + n < p.cols && p.at(c + n, r).ch != " ") {
                drawn_colours(p.at(c + n, r), fg2, bg2);
                // Weight is tested besides colour because a span carries one of each: bold colour
                // 1 and plain colour 9 are both "#ff0000" but must not share a span.
                if (fg2 != fg || p.at(c + n, r).bold != bold)
                    break;
                n++;
            }
            row << "<tspan fill=\"" << fg << "\"" << (bold ? " font-weight=\"bold\"" : "") << ">";
            for (int k = 0; k < n; k++)
                row << "<tspan x=\"" << (c + k) * CELL_W + 1 << "\">" << xml_escape(p.at(c + k, r).ch) << "</tspan>";
            row << "</tspan>";
            c += n;
        }
        // A row of blanks yields no text element. Row 3 has its baseline at 3 * 20 + 15 = 75.
        if (!row.str().empty())
            o << "<text y=\"" << r * CELL_H + BASELINE << "\">" << row.str() << "</text>\n";
    }
}

// One cell's character from the data block: an entity or one UTF-8 character.
bool read_char(const std::string &s, size_t &i, std::string &out)
{
    // On failure i and out stay as they were; on success i stands just past the character, ready
    // for the next call.
    if (i >= s.size())
        return false;
    if (s[i] == '&') {
        size_t end = s.find(';', i);
        if (end == std::string::npos)
            return false;
        std::string name = s.substr(i + 1, end - i - 1);
        if (name == "amp") out = "&";
        else if (name == "lt") out = "<";
        else if (name == "gt") out = ">";
        else if (name == "quot") out = "\"";
        else return false;
        i = end + 1;
        return true;
    }
    auto lead = static_cast<unsigned char>(s[i]);
    // The first byte alone decides the length: 0xe2 is below 0xf0 and means three bytes. The size
    // test after it stops a character cut off by the end of the line.
    size_t n = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    if (i + n > s.size())
        return false;
    out = s.substr(i, n);
    i += n;
    return true;
}

// Fills one row of a picture that already has its size: first the characters, then the attributes.
// A failure part way leaves the cells read so far in p.
bool parse_row(const std::string &line, ScreenPicture &p, std::string &error)
{
    std::istringstream in(line);
    std::string word;
    int r = -1;
    in >> word >> r;
    // ScreenPicture::at does no bounds check, so the row number must be tested before any cell is
    // touched.
    if (r < 0 || r >= p.rows) {
        error = "bad row number in: " + line;
        return false;
    }
    // The first bar opens the characters. Their end is found by counting columns, not by
    // searching, so a '|' drawn on the screen needs no escape.
    size_t i = line.find('|');
    if (i == std::string::npos) {
        error = "row " + std::to_string(r) + ": no characters";
        return false;
    }
    i++;
    for (int c = 0; c < p.cols; c++) {
        if (!read_char(line, i, p.at(c, r).ch)) {
            error = "row " + std::to_string(r) + ": too few characters";
            return false;
        }
    }
    // After p.cols characters the closing bar must be next. This catches a row that is too long,
    // as the loop above catches one that is too short.
    if (i >= line.size() || line[i] != '|') {
        error = "row " + std::to_string(r) + ": the characters do not end at the row's width";
        return false;
    }
    std::istringstream runs(line.substr(i + 1));
    int c = 0;
    std::string run;
    while (runs >> run) {
        int n, fg, bg;
        char f[3] = {0, 0, 0};
        // All four fields must be present, and the run must fit in what is left of the row, or the
        // loop below would write into the next row's cells. The scan takes at most two flag
        // characters, and f has room for them and the terminating zero.
        if (std::sscanf(run.c_str(), "%d:%d:%d:%2[-br]", &n, &fg, &bg, f) != 4 || n < 1 || c + n > p.cols) {
            error = "row " + std::to_string(r) + ": bad attribute run " + run;
            return false;
        }
        std::string fl(f);
        for (int k = 0; k < n; k++, c++) {
            Cell &cell = p.at(c, r);
            cell.fg = fg;
            cell.bg = bg;
            cell.bold = fl.find('b') != std::string::npos;
            cell.reverse = fl.find('r') != std::string::npos;
        }
    }
    // Runs that stop early are refused too: 10 and 60 cover only 70 of 80 cells and would leave
    // the others with default attributes.
    if (c != p.cols) {
        error = "row " + std::to_string(r) + ": attribute runs cover " + std::to_string(c) + " cells";
        return false;
    }
    return true;
}

// Checks each range against the picture's width before applying it, because mask_row trusts its
// arguments.
bool parse_mask(const std::string &line, ScreenPicture &p, std::string &error)
{
    std::istringstream in(line);
    std::string word, ranges;
    int r = -1;
    in >> word >> r >> ranges;
    if (r < 0 || r >= p.rows) {
        error = "bad mask line: " + line;
        return false;
    }
    std::istringstream list(ranges);
    std::string range;
    while (std::getline(list, range, ',')) {
        int from, to;
        if (std::sscanf(range.c_str(), "%d-%d", &from, &to) != 2 || from < 0 || to < from || to >= p.cols) {
            error = "bad mask range " + range;
            return false;
        }
        p.mask_row(r, from, to);
    }
    return true;
}

} // namespace

// Both ends are included, and calls add up: nothing here clears a mask. With from beyond to,
// nothing is marked. The caller must keep row and columns inside the picture.
void ScreenPicture::mask_row(int row, int from, int to)
{
    if (to < 0)
        to = cols - 1;
    for (int c = from; c <= to; c++)
        masked[row * cols + c] = true;
}

// SVG paints in document order, so the frame, the black screen, the cell backgrounds and the text
// must be written in that order. For 80x25 the picture is 824 by 524 pixels.
std::string picture_svg(const ScreenPicture &p)
{
    int w = p.cols * CELL_W + 2 * PAD, h = p.rows * CELL_H + 2 * PAD;
    std::ostringstream o;
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h << "\" viewBox=\"0 0 " << w
      << " " << h << "\">\n";
    o << "<title>" << xml_escape(p.title) << "</title>\n";
    write_data(o, p);
    o << "<rect width=\"" << w << "\" height=\"" << h << "\" rx=\"8\" fill=\"" << FRAME << "\"/>\n";
    o << "<rect x=\"" << PAD - 2 << "\" y=\"" << PAD - 2 << "\" width=\"" << p.cols * CELL_W + 4 << "\" height=\""
      << p.rows * CELL_H + 4 << "\" fill=\"" << SCREEN_BG << "\"/>\n";
    // The shift lets the two drawing functions count pixels from the grid's own corner, without
    // the frame.
    o << "<g transform=\"translate(" << PAD << " " << PAD << ")\">\n";
    write_backgrounds(o, p);
    o << "<g font-family=\"" << FONTS << "\" font-size=\"" << FONT_SIZE << "\">\n";
    write_text(o, p);
    o << "</g>\n</g>\n</svg>\n";
    return o.str();
}

// The picture in out is replaced once the header is accepted, so a later failure leaves it partly
// filled. The title is not read back; term and the masks are.
bool parse_picture_svg(const std::string &svg, ScreenPicture &out, std::string &error)
{
    std::string open = std::string("<metadata id=\"") + MAGIC + "\">";
    size_t start = svg.find(open);
    // If the opening tag is absent, start is npos and this search finds nothing either, so one
    // test afterwards covers both.
    size_t end = svg.find("</metadata>", start);
    if (start == std::string::npos || end == std::string::npos) {
        error = "no cell data in the file";
        return false;
    }
    std::istringstream in(svg.substr(start + open.size(), end - start - open.size()));
    std::string line;
    // write_data puts a line break after the opening tag, so the first line read is empty and has
    // to be skipped.
    while (std::getline(in, line) && line.empty()) {
    }
    int version = 0, cols = 0, rows = 0;
    char term[64] = {0};
    std::string head = std::string(MAGIC) + " %d cols=%d rows=%d term=%63s";
    // The size limits are tested before the picture is allocated from them.
    if (std::sscanf(line.c_str(), head.c_str(), &version, &cols, &rows, term) != 4 || version != 1 || cols < 1 ||
        rows < 1 || cols > 1000 || rows > 1000) {
        error = "bad header line: " + line;
        return false;
    }
    // parse_row and parse_mask check against this size, so it must be set before them. It also
    // drops any cells and masks out held before.
    out = ScreenPicture(cols, rows);
    out.term = term;
    std::vector<bool> seen(static_cast<size_t>(rows));
    while (std::getline(in, line)) {
        if (line.rfind("row ", 0) == 0) {
            if (!parse_row(line, out, error))
                return false;
            seen[static_cast<size_t>(std::atoi(line.c_str() + 4))] = true;
        } else if (line.rfind("mask ", 0) == 0) {
            if (!parse_mask(line, out, error))
                return false;
        } else if (!line.empty()) {
            error = "unknown line: " + line;
            return false;
        }
    }
    // Without this a lost row would pass as default cells. Rows may come in any order, and a
    // repeated one overwrites the earlier.
    for (int r = 0; r < rows; r++) {
        if (!seen[static_cast<size_t>(r)]) {
            error = "row " + std::to_string(r) + " is missing";
            return false;
        }
    }
    return true;
}

std::string describe_cell(const Cell &c)
{
    std::string s = "'" + c.ch + "' fg " + std::to_string(c.fg) + " bg " + std::to_string(c.bg);
    if (c.bold)
        s += " bold";
    if (c.reverse)
        s += " reverse";
    return s;
}

std::vector<std::string> picture_differences(const ScreenPicture &committed, const ScreenPicture &fresh)
{
    // With different sizes the cells do not correspond, so the comparison ends with this one line.
    if (committed.cols != fresh.cols || committed.rows != fresh.rows)
        return {"size: committed " + std::to_string(committed.cols) + "x" + std::to_string(committed.rows) + ", now " +
                std::to_string(fresh.cols) + "x" + std::to_string(fresh.rows)};
    std::vector<std::string> out;
    for (int r = 0; r < committed.rows; r++) {
        for (int c = 0; c < committed.cols; c++) {
            // A mask in either picture is enough to skip the cell, so masks saved in the file
            // still count when the fresh picture has none there.
            if (committed.masked[r * committed.cols + c] || fresh.masked[r * fresh.cols + c])
                continue;
            const Cell &a = committed.at(c, r), &b = fresh.at(c, r);
            if (!same_cell(a, b))
                out.push_back("row " + std::to_string(r) + ", column " + std::to_string(c) + ": committed " +
                              describe_cell(a) + ", now " + describe_cell(b));
        }
    }
    return out;
}
