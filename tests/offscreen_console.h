// An open console, 80 x 25 unless asked otherwise, with no terminal behind it: curses draws as for an
// xterm, the bytes it sends go to a file (whose size counts them), and every
// key read finds nothing. Shared by the unit tests and the benchmarks.
#ifndef VORKANZ_OFFSCREEN_CONSOLE_H
#define VORKANZ_OFFSCREEN_CONSOLE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "conio.h"

class OffscreenConsole {
public:
    // out: where curses' bytes go, closed at the end; a temporary file if null.
    // term: the terminal type curses draws for; cols x rows: the picture's size.
    explicit OffscreenConsole(FILE *out = nullptr, const char *term = "xterm", int cols = 80, int rows = 25)
        : out_(out != nullptr ? out : tmpfile())
    {
        setenv("TERM", term, 1);
        setenv("LINES", std::to_string(rows).c_str(), 1);
        setenv("COLUMNS", std::to_string(cols).c_str(), 1);
        fflush(stdout);
        saved_out_ = dup(STDOUT_FILENO);
        saved_in_ = dup(STDIN_FILENO);
        dup2(fileno(out_), STDOUT_FILENO);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        close(null);
        _conio_open();
    }
    ~OffscreenConsole()
    {
        _conio_close();
        fflush(stdout);
        dup2(saved_out_, STDOUT_FILENO);
        dup2(saved_in_, STDIN_FILENO);
        close(saved_out_);
        close(saved_in_);
        fclose(out_);
    }
    OffscreenConsole(const OffscreenConsole &) = delete;
    OffscreenConsole &operator=(const OffscreenConsole &) = delete;

    // Bytes curses has written to the terminal so far.
    long bytes() const
    {
        fflush(stdout);
        struct stat st;
        fstat(STDOUT_FILENO, &st);
        return static_cast<long>(st.st_size);
    }

private:
    FILE *out_;
    int saved_out_ = -1, saved_in_ = -1;
};

#endif
