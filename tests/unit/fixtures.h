// Fixtures of the unit tests: capturing what the closed console writes to
// standard output, and an open console whose terminal is /dev/null, so that
// tests read what was drawn from the curses window itself.
#ifndef VORKANZ_FIXTURES_H
#define VORKANZ_FIXTURES_H

#include <gtest/gtest.h>
#include <signal.h>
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

// While a console is open, standard output goes where curses writes, and
// with it GoogleTest's report of a failure: this listener repeats such
// failures on standard error.
class FailuresWhileOpen : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult &r) override
    {
        if (conio_initialized && r.failed())
            fprintf(stderr, "%s:%d: Failure\n%s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
                    r.message());
    }
};
inline const bool failures_while_open_listed =
    (::testing::UnitTest::GetInstance()->listeners().Append(new FailuresWhileOpen), true);

// A test on the open console whose loop never ends (a key wait that finds
// none: this console's input is empty) is stopped after this long.
constexpr unsigned OPEN_CONSOLE_SECONDS = 20;

inline void open_console_overran(int)
{
    static const char message[] = "the test ran longer than its limit on the open console: a loop never ended\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(3);
}

// An open 80 x 25 console drawing into a curses window; the bytes curses
// sends to the terminal go to /dev/null.
class OpenConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        signal(SIGALRM, open_console_overran);
        alarm(OPEN_CONSOLE_SECONDS);
        console_.emplace(fopen("/dev/null", "w"));
        ASSERT_TRUE(conio_initialized);
    }
    void TearDown() override
    {
        alarm(0);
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
