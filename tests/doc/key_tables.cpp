// Holds the key tables written by hand (the README's, vorkanz(6)'s) to the
// game's own table, joykeys: in each file the table whose head reads
// "Player left right rotate down" must have one row per player, in order,
// each key named as the title's chart names it. Markdown rows (| 1 | a |)
// and tbl rows (1<tab>a) alike.
//   key_tables FILE...
#include <cctype>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "game.h"

namespace {

constexpr const char *HEAD[5] = {"player", "left", "right", "rotate", "down"};

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The cells of a Markdown or tbl row, trimmed, empty ones left out; a
// Markdown rule (|---|) has none.
std::vector<std::string> cells(const std::string &line)
{
    std::vector<std::string> out;
    std::string cell;
    auto flush = [&] {
        std::size_t a = cell.find_first_not_of(" \t`");
        std::size_t b = cell.find_last_not_of(" \t`");
        if (a != std::string::npos && cell.find_first_not_of("-: \t", a) != std::string::npos)
            out.push_back(cell.substr(a, b - a + 1));
        cell.clear();
    };
    for (char c : line) {
        if (c == '|' || c == '\t')
            flush();
        else
            cell += c;
    }
    flush();
    return out;
}

std::string key_name(std::uint8_t key)
{
    return key == ' ' ? "space" : std::string(1, static_cast<char>(key));
}

// Returns the faults found in one file's table; none when it matches.
std::vector<std::string> check(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return {"cannot read it"};
    std::vector<std::string> faults;
    std::string line;
    int tables = 0, player = 0;
    bool in_table = false;
    while (std::getline(in, line)) {
        std::vector<std::string> row = cells(line);
        if (row.size() == 5) {
            bool head = true;
            for (int i = 0; i < 5; i++)
                head = head && lower(row[i]) == HEAD[i];
            if (head) {
                tables++;
                in_table = true;
                player = 0;
                continue;
            }
        }
        if (!in_table)
            continue;
        if (line.find_first_not_of("|-: \t") == std::string::npos && !line.empty())
            continue; // the Markdown rule under the head
        if (row.size() != 5 || row[0] != std::to_string(player + 1)) {
            in_table = false;
            if (player != PLAYERS)
                faults.push_back("the table has " + std::to_string(player) + " rows of players, not " +
                                 std::to_string(PLAYERS) + " (then: \"" + line + "\")");
            continue;
        }
        for (int k = 0; k < 4; k++) {
            std::string want = key_name(joykeys[4 * player + k]);
            if (row[k + 1] != want)
                faults.push_back("player " + row[0] + "'s " + HEAD[k + 1] + " key reads \"" + row[k + 1] +
                                 "\", the game's is \"" + want + "\"");
        }
        player++;
    }
    if (in_table && player != PLAYERS)
        faults.push_back("the table ends after " + std::to_string(player) + " players");
    if (tables != 1)
        faults.push_back("it has " + std::to_string(tables) + " key tables headed \"Player left right rotate down\", not one");
    return faults;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::cerr << "usage: key_tables FILE...\n";
        return 2;
    }
    int failed = 0;
    for (int i = 1; i < argc; i++) {
        std::vector<std::string> faults = check(argv[i]);
        for (const std::string &fault : faults)
            std::cerr << argv[i] << ": " << fault << "\n";
        if (faults.empty())
            std::cout << argv[i] << ": the key table is the game's\n";
        failed += !faults.empty();
    }
    return failed ? 1 : 0;
}
