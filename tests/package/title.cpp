// The game of an unpacked package on a pseudo-terminal, read back through
// libvterm: its title shows this version, and q gives the terminal back.
// Usage: package_title VERSION COMMAND...; exits 0 when both hold.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pty_vterm.h"

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: package_title VERSION COMMAND...\n");
        return 2;
    }
    PtyTerm t{std::vector<std::string>(argv + 2, argv + argc)};
    const std::string version = "v" + std::string(argv[1]) + " (ntsc), 8 players";
    // Shown, or the program gone: a refusal needs no deadline.
    auto shown = [&] { return t.text(28, 9, static_cast<int>(version.size())) == version &&
                              t.text(30, 14, 20) == "Press SPACE to start"; };
    if (!t.wait_for([&] { return shown() || !t.running(); }, 30) || !shown()) {
        std::fprintf(stderr, "no title with \"%s\":\n%s\n%s", version.c_str(), t.screen().c_str(),
                     t.stderr_text().c_str());
        return 1;
    }
    t.send("q");
    int status = 0;
    if (!t.wait_exit(&status, 30) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "q did not end the game cleanly (status %d):\n%s", status, t.screen().c_str());
        return 1;
    }
    if (!same_modes(t.modes(), t.initial_modes())) {
        std::fprintf(stderr, "the terminal's modes were not given back\n");
        return 1;
    }
    std::printf("the packaged game shows \"%s\" and q ends it\n", version.c_str());
    return 0;
}
