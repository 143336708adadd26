// Fixtures of the unit tests: capturing what the closed console writes to
// standard output, and an open console whose terminal is /dev/null, so that
// tests read what was drawn from the curses window itself.
#ifndef VORKANZ_FIXTURES_H
#define VORKANZ_FIXTURES_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "conio_private.h"
#include "offscreen_console.h"

// Everything written to standard output between construction and take().
class StdoutCapture {
public:
    StdoutCapture()
    {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        file_ = tmpfile();
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    std::string take()
    {
        fflush(stdout);
        restore();
        std::string s;
        rewind(file_);
        int c;
        while ((c = fgetc(file_)) != EOF)
            s += static_cast<char>(c);
        return s;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    FILE *file_ = nullptr;
};

// An open 80 x 25 console drawing into a curses window; the bytes curses
// sends to the terminal go to /dev/null.
class OpenConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        console_.emplace(fopen("/dev/null", "w"));
        ASSERT_TRUE(conio_initialized);
    }
    void TearDown() override
    {
        console_.reset();
        textcolor(7);
        textbackground(0);
        revers(0);
    }
    // The characters of a row, or of len cells from (col, row).
    static std::string text(int col, int row, int len = 80)
    {
        std::string s;
        for (int c = col; c < col + len; c++)
            s += static_cast<char>(cell(c, row) & A_CHARTEXT);
        return s;
    }
    static chtype cell(int col, int row)
    {
        int y = getcury(coniowin), x = getcurx(coniowin);
        chtype ch = mvwinch(coniowin, row, col);
        wmove(coniowin, y, x);
        return ch;
    }
    static int pair_at(int col, int row) { return static_cast<int>(PAIR_NUMBER(cell(col, row))); }
    static bool bold_at(int col, int row) { return (cell(col, row) & A_BOLD) != 0; }

private:
    std::optional<OffscreenConsole> console_;
};

#endif
