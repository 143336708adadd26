// Soak: the real game on a pseudo-terminal, fed random bytes of every value
// (but those the terminal turns into signals or flow control), escape
// sequences and special keys, faster than one a frame, for a given time.
// A 'q' on the title legitimately ends a run; the program is started again.
// Fails on a crash, a sanitizer report, a hang (no output while keys are
// fed), or a malformed hall of fame at the end.
//
//   soak SECONDS path/to/vorkanz [SEED]
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "conio_version.h"
#include "pty_vterm.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *player_keys = "asl 7890qweruiop1234ghjk56tzvbnm";
constexpr const char *rotate_keys = "l9eo3jtn";
constexpr const char *down_keys = " 0rp4kzm";
constexpr const char *sequences[] = {
    "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOP", "\x1bOQ", "\x1b[3~", "\x1b[2J", "\x1b[15~",
    "\x1b[H", "\x1b[F", "\x1bOF", "\x1b", "\x1b[", "\x1bO", "\x1b[<0;10;5M", "\x1b[M !!", "\x1b[1;5A",
};

bool excluded(int b)
{
    return b == 0x03 || b == 0x1a || b == 0x1c || b == 0x13 || b == 0x11; // ^C ^Z ^\ ^S ^Q
}

// The mix of keys changes over a cycle of 50 s: play (players join and
// move), then drop (nobody joins again, so the game ends), then menus and
// names (Enter now and then).
constexpr int cycle = 50, drop_from = 15, menus_from = 40;

std::string next_item(std::mt19937 &rng, double t)
{
    int phase = static_cast<int>(t) % cycle;
    int roll = static_cast<int>(rng() % 100);
    auto pick = [&](const char *s) { return std::string(1, s[rng() % std::char_traits<char>::length(s)]); };
    bool dropping = phase >= drop_from && phase < menus_from;
    if (roll < 3) // names end now and then in every phase
        return "\r";
    if (phase < drop_from) {
        if (roll < 60)
            return pick(player_keys);
    } else if (dropping) {
        if (roll < 85)
            return pick(down_keys);
    } else if (roll < 10) {
        return "\r";
    }
    if (roll < 88) {
        int b;
        do
            b = static_cast<int>(rng() % 256);
        while (excluded(b) || (dropping && std::string(rotate_keys).find(static_cast<char>(b)) != std::string::npos));
        return std::string(1, static_cast<char>(b));
    }
    return sequences[rng() % (sizeof sequences / sizeof *sequences)];
}

// Rows 6..15 of the hall of fame: "%5d %10s %2d+%2d", scores never rising.
bool table_well_formed(const PtyTerm &t, std::string &why)
{
    long last = 1L << 30;
    for (int r = 6; r < 16; r++) {
        std::string row = t.text(29, r, 22);
        std::string score = row.substr(0, 5), name = row.substr(6, 10);
        size_t digits = score.find_first_not_of(' ');
        bool ok = digits != std::string::npos && score.find_first_not_of("0123456789", digits) == std::string::npos &&
                  row[5] == ' ' && row[16] == ' ' && row[19] == '+';
        for (char c : name)
            ok = ok && c >= 32 && c < 127;
        if (!ok) {
            why = "row " + std::to_string(r) + ": '" + row + "'";
            return false;
        }
        long s = std::stol(score.substr(digits));
        if (s > last) {
            why = "scores rise at row " + std::to_string(r);
            return false;
        }
        last = s;
    }
    return true;
}

int fail(const char *what, PtyTerm &t)
{
    fprintf(stderr, "soak: %s\n%s\n%s\n", what, t.screen().c_str(), t.stderr_text().c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s SECONDS path/to/vorkanz [SEED]\n", argv[0]);
        return 2;
    }
    double seconds = atof(argv[1]);
    std::mt19937 rng(argc > 3 ? static_cast<unsigned>(atoi(argv[3])) : 1u);
    auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    long runs = 0, keys = 0, bytes_in = 0, tables = 0, names = 0;
    size_t bytes_out = 0;
    double longest_silence = 0;

    for (;;) {
        PtyTerm t({argv[2]});
        runs++;
        if (!t.wait_text(28, 9, "v" CONIO_VERSION_STRING, 20))
            return fail("no title screen", t);
        // Every run starts with a game of eight.
        t.send(" ");
        t.wait_text(0, 24, "next25/25", 20);
        t.send(rotate_keys);
        auto last_output = Clock::now();
        bool ended = false, in_table = false, prompting = false, probed = false, drained = false;
        Clock::time_point drained_at;
        while (elapsed() < seconds) {
            // Keys come faster than the frames take them; the backlog is kept
            // below a few seconds' worth, so that the end can wait it out.
            if (!probed && t.input_backlog() <= 150) {
                std::string item = next_item(rng, elapsed());
                if (!t.send(item, 5))
                    return fail("the program stopped reading its keys", t);
                keys++;
                bytes_in += static_cast<long>(item.size());
            }
            size_t got = t.pump(12); // about 80 keys a second: faster than the 48 frames
            auto now = Clock::now();
            if (got > 0) {
                longest_silence = std::max(longest_silence, std::chrono::duration<double>(now - last_output).count());
                last_output = now;
                bool table = t.text(30, 2, 19) == "Zelkon Hall of Fame";
                bool prompt = t.text(38, 18, 12) == "- enter name";
                tables += table && !in_table;
                names += prompting && !prompt;
                in_table = table;
                prompting = prompt;
            }
            if (!t.running()) {
                int status = 0;
                t.wait_exit(&status, 1);
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !t.stderr_text().empty())
                    return fail("the program ended badly", t);
                ended = true; // a 'q' on the title
                break;
            }
            // A game nobody has joined draws nothing: after 3 s of quiet a
            // rotate key goes in and no more after it; once the program has
            // read all it was typed, the key must bring output (a join, or
            // the title) within 10 s, or the program hangs. (The deadline is
            // generous: under the sanitizers, beside a full test run that
            // keeps every core busy, the game's frames can be far apart.)
            double quiet = std::chrono::duration<double>(now - last_output).count();
            if (got > 0) {
                probed = false;
                drained = false;
            } else if (quiet > 3 && !probed) {
                t.send("l");
                probed = true;
            } else if (probed && !drained && t.input_backlog() == 0) {
                drained = true;
                drained_at = now;
            }
            if ((drained && std::chrono::duration<double>(now - drained_at).count() > 10) || quiet > 30)
                return fail("no output although the program read a key that draws", t);
        }
        bytes_out += t.bytes();
        if (ended)
            continue;

        // Time is up: end the game (down keys only), enter every name, and
        // look at the hall of fame from the title.
        std::string all_out;
        for (int i = 0; i < 8; i++)
            all_out += i < 7 ? "  game   |" : "  game   |";
        // One key at a time, slower than the frames, so the backlog drains.
        int next_down = 0;
        bool on_title = t.wait_for([&] {
            if (t.input_backlog() > 0) { // let the frames take what was typed
                t.pump(30);
                return false;
            }
            std::string s = t.screen();
            if (s.find("v" CONIO_VERSION_STRING) != std::string::npos)
                return true;
            if (s.find("enter name") != std::string::npos)
                t.send("\r");
            else if (s.find("Zelkon") != std::string::npos)
                t.send("x");
            else if (t.row_text(2) == all_out)
                t.send("l"); // a game nobody plays waits for ever: join, to end it
            else
                t.send(std::string(1, down_keys[next_down++ % 8]));
            t.pump(30);
            return false;
        }, 240);
        if (!on_title)
            return fail("could not get back to the title", t);
        if (!t.wait_for([&] {
                t.send("h");
                t.pump(50);
                return t.text(30, 2, 19) == "Zelkon Hall of Fame" && t.text(29, 15, 5) != "     ";
            }, 20))
            return fail("no hall of fame", t);
        std::string why;
        if (!table_well_formed(t, why))
            return fail(("hall of fame malformed: " + why).c_str(), t);
        t.wait_for([&] {
            t.send("q");
            t.pump(50);
            return !t.running();
        }, 20);
        int status = 0;
        if (!t.wait_exit(&status, 10) || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !t.stderr_text().empty())
            return fail("the last run did not end cleanly", t);
        break;
    }
    printf("soak: %.0f s, %ld runs, %ld keys (%ld bytes) fed, %zu bytes of output (about %.0f frames), "
           "the hall of fame shown %ld times, %ld names typed, longest silence %.2f s, "
           "no crash, no hang, no sanitizer report\n",
           elapsed(), runs, keys, bytes_in, bytes_out, elapsed() * 48, tables, names, longest_silence);
    return 0;
}
