// An open console for the benchmarks: curses draws as for an 80 x 25 xterm,
// and the bytes it sends go to a file whose size counts them.
#ifndef VORKANZ_BENCH_CONSOLE_H
#define VORKANZ_BENCH_CONSOLE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "conio.h"

class BenchConsole {
public:
    BenchConsole()
    {
        setenv("TERM", "xterm", 1);
        setenv("LINES", "25", 1);
        setenv("COLUMNS", "80", 1);
        fflush(stdout);
        saved_out_ = dup(STDOUT_FILENO);
        saved_in_ = dup(STDIN_FILENO);
        out_ = tmpfile();
        dup2(fileno(out_), STDOUT_FILENO);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO); // no keys: every read finds nothing
        close(null);
        _conio_open();
    }
    ~BenchConsole()
    {
        _conio_close();
        fflush(stdout);
        dup2(saved_out_, STDOUT_FILENO);
        dup2(saved_in_, STDIN_FILENO);
        close(saved_out_);
        close(saved_in_);
        fclose(out_);
    }
    // Bytes curses has written to the terminal so far.
    long bytes() const
    {
        fflush(stdout);
        struct stat st;
        fstat(STDOUT_FILENO, &st);
        return static_cast<long>(st.st_size);
    }

private:
    int saved_out_ = -1, saved_in_ = -1;
    FILE *out_ = nullptr;
};

#endif
