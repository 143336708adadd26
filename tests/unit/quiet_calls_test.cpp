// The console calls that must do nothing, or only a little, in a given
// state: keyboard-only mode while open, the closed console's update and
// push-back, the wrapper's close without its open, and its clear.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "conio.h"
#include "conio_private.h"
#include "fixtures.h"

namespace {

using QuietOpen = OpenConsole;

TEST_F(QuietOpen, KeyboardOnlyModeWhileOpenDoesNothing)
{
    _conio_open_kbonly();
    EXPECT_EQ(kbinitialized, 0);
    _conio_close_kbonly();
    cungetc('k'); // the keyboard is still curses'
    ASSERT_EQ(kbhit(), 1);
    EXPECT_EQ(cgetc(), 'k');
}

TEST_F(QuietOpen, ScreenDeInitWithoutScreenInitLeavesTheConsoleOpen)
{
    ASSERT_EQ(_ScreenInitialized, 0);
    cursor(0);
    screenDeInit();
    EXPECT_EQ(conio_initialized, 1);
    EXPECT_EQ(cursor(1), 0) << "the cursor was not switched back on either";
    cputsxy(3, 2, "still drawing");
    EXPECT_EQ(text(3, 2, 13), "still drawing");
}

TEST_F(QuietOpen, ScreenClearBlanksTheScreenAndGoesToTheTopLeft)
{
    cputsxy(0, 0, "top");
    cputsxy(60, 20, "lower");
    gotoxy(30, 10);
    screenClear();
    EXPECT_EQ(wherex(), 0);
    EXPECT_EQ(wherey(), 0);
    EXPECT_EQ(text(0, 0), std::string(80, ' '));
    EXPECT_EQ(text(0, 20), std::string(80, ' '));
    putch('x');
    EXPECT_EQ(text(0, 0, 2), "x ");
}

// Standard output and standard error both into one file, both buffered: the
// file shows the order in which they were flushed.
class BothStreamsToOneFile {
public:
    BothStreamsToOneFile()
    {
        fflush(stdout);
        fflush(stderr);
        saved_out_ = dup(STDOUT_FILENO);
        saved_err_ = dup(STDERR_FILENO);
        file_ = tmpfile();
        dup2(fileno(file_), STDOUT_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
        setvbuf(stderr, err_buffer_, _IOFBF, sizeof err_buffer_);
    }
    ~BothStreamsToOneFile()
    {
        fflush(stdout);
        fflush(stderr);
        setvbuf(stderr, nullptr, _IONBF, 0);
        dup2(saved_out_, STDOUT_FILENO);
        dup2(saved_err_, STDERR_FILENO);
        close(saved_out_);
        close(saved_err_);
        fclose(file_);
    }
    std::string contents() const
    {
        std::string s;
        char buf[256];
        ssize_t n;
        for (off_t at = 0; (n = pread(fileno(file_), buf, sizeof buf, at)) > 0; at += n)
            s.append(buf, static_cast<std::size_t>(n));
        return s;
    }

private:
    int saved_out_ = -1, saved_err_ = -1;
    FILE *file_ = nullptr;
    char err_buffer_[256];
};

TEST(QuietClosed, UpdateFlushesStandardErrorThenStandardOutput)
{
    ASSERT_EQ(conio_initialized, 0);
    std::string held, written; // checked once the streams are back
    {
        BothStreamsToOneFile both;
        fputs("out ", stdout);
        fputs("err ", stderr);
        held = both.contents();
        conio_update();
        written = both.contents();
    }
    ASSERT_EQ(held, "") << "both streams hold their text until the update";
    EXPECT_EQ(written, "err out ");
}

TEST(QuietClosed, CungetcHasNoEffect)
{
    ASSERT_EQ(conio_initialized, 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int saved_in = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    clearerr(stdin);

    cungetc('a');
    EXPECT_EQ(kbhit(), 0) << "nothing is waiting in standard input";
    ASSERT_EQ(write(fds[1], "b", 1), 1);
    cungetc('a');
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(cgetc(), 'b') << "the key pushed back is not read";
    EXPECT_EQ(kbhit(), 0);

    dup2(saved_in, STDIN_FILENO);
    close(saved_in);
    close(fds[0]);
    close(fds[1]);
    clearerr(stdin);
}

} // namespace
