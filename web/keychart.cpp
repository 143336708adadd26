// The page's chart of the players' keys, made by the build from the game's
// own table (joykeys): copies the page's template, putting the chart's head
// and rows where a line holds the marker alone, each key named as the
// title's chart names it.
//   vorkanz-keychart TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "game.h"
#include "party_facts.h"

namespace {

// The party's places and window are the game's players and screen.
static_assert(facts::places == PLAYERS, "party.facts: places is not the game's count of players");

constexpr const char *MARKER = "@KEY_CHART@";
constexpr const char *ACTIONS[4] = {"left", "right", "rotate", "down"};

// As the title writes it (title_printcontroller): the key itself, the space
// bar as "space"; here in HTML. A key that has no such name stops the build.
bool key_name(std::uint8_t key, std::string &out)
{
    switch (key) {
    case ' ': out = "space"; return true;
    case '&': out = "&amp;"; return true;
    case '<': out = "&lt;"; return true;
    case '>': out = "&gt;"; return true;
    default:
        if (key < 33 || key > 126)
            return false;
        out = std::string(1, static_cast<char>(key));
        return true;
    }
}

bool chart(std::ostream &out)
{
    out << "<thead><tr><th scope=\"col\">Player</th>";
    for (int p = 1; p <= PLAYERS; p++)
        out << "<th scope=\"col\">" << p << "</th>";
    out << "</tr></thead>\n<tbody>\n";
    for (int k = 0; k < 4; k++) {
        out << "<tr><th scope=\"row\">" << ACTIONS[k] << "</th>";
        for (int p = 0; p < PLAYERS; p++) {
            std::uint8_t key = joykeys[4 * p + k];
            std::string name;
            if (!key_name(key, name)) {
                std::cerr << "vorkanz-keychart: player " << p + 1 << "'s " << ACTIONS[k] << " key (code "
                          << int(key) << ") has no name to show on the page\n";
                return false;
            }
            out << "<td>" << name << "</td>";
        }
        out << "</tr>\n";
    }
    out << "</tbody>\n";
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: vorkanz-keychart TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "vorkanz-keychart: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream page;
    std::string line;
    int markers = 0;
    while (std::getline(in, line)) {
        if (line == MARKER) {
            markers++;
            if (!chart(page))
                return 1;
        } else {
            page << line << "\n";
        }
    }
    if (markers != 1) {
        std::cerr << "vorkanz-keychart: " << argv[1] << " must hold the line " << MARKER << " once\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::trunc);
    out << page.str();
    out.close();
    if (!out) {
        std::cerr << "vorkanz-keychart: cannot write " << argv[2] << "\n";
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
