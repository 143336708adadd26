// The terminal check before the console opens: what conio_checkterm reports
// through the library probe, and the game refusing, or playing on, terminal
// descriptions compiled for the test under names of their own.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "helpers.h"

namespace {

// One change to a description: the capabilities to drop, one to rename, one to add.
struct Cut {
    const char *from;                 // the description to start from
    const char *name;                 // the name it is compiled under
    std::vector<std::string> drop;    // capabilities left out
    const char *rename_cup = nullptr; // cup is kept under this name
    const char *add = nullptr;        // a capability added
};

// Compiles every cut into a directory of its own, which TERMINFO names.
class TerminalCheck : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so all tests share one set of compiled
    // descriptions. The tests refer to them by the names in the table below.
    static void SetUpTestSuite()
    {
        std::string tmpl = ::testing::TempDir() + "vorkanz-terminfo-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs the string's own writable
        // buffer.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        // Must be set before the loop below, because compile writes its source and its result
        // under dir_.
        dir_ = tmpl;
        const Cut cuts[] = {
            {"dumb", "vorkanz-dumb", {}},
            {"xterm", "vorkanz-nocup", {"cup"}},
            // no way up: neither addressing nor cuu, cuu1, home, clear
            {"xterm", "vorkanz-noup", {"cup", "vpa", "cuu", "cuu1", "home", "clear"}},
            // down only by a line feed, which the driver turns into CR LF
            {"xterm", "vorkanz-nodown", {"cup", "vpa", "cud"}},
            // clear is the only way up
            {"xterm", "vorkanz-clearup", {"cup", "vpa", "cuu", "cuu1", "home"}},
            {"xterm", "vorkanz-mrcup", {"vpa", "hpa", "cuu", "cuu1", "home", "clear"}, "mrcup"},
            {"xterm", "vorkanz-hardcopy", {}, nullptr, "hc"},
        };
        for (const auto &c : cuts)
            ASSERT_TRUE(compile(c)) << c.name;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    // Options for a terminal whose type is one of the compiled descriptions. TERMINFO sends curses
    // to dir_, where the made-up names can be found.
    static PtyOptions described(const char *term, int cols = 80, int rows = 25)
    {
        PtyOptions o;
        o.term = term;
        o.cols = cols;
        o.rows = rows;
        o.env.push_back("TERMINFO=" + dir_);
        return o;
    }

private:
    // Takes the description apart with infocmp, edits it line by line and compiles it with tic.
    // The -1 option prints one capability a line, so leaving out a line drops exactly one
    // capability; -x on both commands keeps the extended ones.
    static bool compile(const Cut &c)
    {
        std::string cmd = std::string("infocmp -1 -x ") + c.from;
        FILE *in = popen(cmd.c_str(), "r");
        if (in == nullptr)
            return false;
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, in)) > 0)
            text.append(buf, n);
        // The output has been read to its end before this wait, so infocmp cannot block on a full
        // pipe. A nonzero status, as for an unknown description, fails the set-up.
        if (pclose(in) != 0)
            return false;
        std::istringstream lines(text);
        std::ostringstream out;
        std::string line;
        bool named = false;
        while (std::getline(lines, line)) {
            // infocmp opens its output with a comment line, which must not be taken for the names
            // line.
            if (line.empty() || line[0] == '#')
                continue;
            if (!named) { // the names line: our name and a description with blanks
                out << c.name << "|" << c.from << " cut down for a test,\n";
                if (c.add != nullptr)
                    out << "\t" << c.add << ",\n";
                named = true;
                continue;
            }
            std::string cap = line.substr(line.find_first_not_of(" \t"));
            // The name ends at '=' for a string, '#' for a number and ',' for a flag: "cols#80,"
            // gives "cols". Whole names are compared, so dropping cuu leaves cuu1 in place unless
            // it is listed as well.
            std::string key = cap.substr(0, cap.find_first_of("=#,"));
            bool dropped = false;
            for (const auto &d : c.drop)
                dropped = dropped || key == d;
            if (dropped)
                continue;
            // Replaces the three letters of the name and keeps the rest, so "cup=X," becomes
            // "mrcup=X,".
            if (c.rename_cup != nullptr && key == "cup")
                cap = c.rename_cup + cap.substr(3);
            out << "\t" << cap << "\n";
        }
        std::string src = dir_ + "/" + c.name + ".src";
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before tic reads it.
        std::ofstream(src) << out.str();
        std::string tic = "tic -x -o '" + dir_ + "' '" + src + "'";
        return std::system(tic.c_str()) == 0;
    }
    // Static because the set-up and clean-up of a suite are static functions and run without a
    // test object.
    static inline std::string dir_;
};

TEST_F(TerminalCheck, TheProbeReportsWhatTheCheckFinds)
{
    // In these cases result 0 is a usable terminal, 1 a standard input or output that is not a
    // terminal, 2 no TERM, 3 an unknown type and 4 a type that cannot place the cursor. The size
    // is reported even when the check fails, except with output to a pipe, where it is 0x0.
    const struct {
        const char *what;
        PtyOptions opts;
        const char *line;
    } cases[] = {
        {"xterm 80x25", {}, "check 0 size 80x25"},
        {"stdout a pipe", with([](PtyOptions &o) { o.stdout_pipe = true; }), "check 1 size 0x0"},
        {"stdin not a terminal", with([](PtyOptions &o) { o.stdin_null = true; }), "check 1 size 80x25"},
        {"TERM unset", with([](PtyOptions &o) { o.term = nullptr; }), "check 2 size 80x25"},
        {"unknown TERM", with([](PtyOptions &o) { o.term = "no-such-terminal"; }), "check 3 size 80x25"},
        {"dumb", with([](PtyOptions &o) { o.term = "dumb"; }), "check 4 size 80x25"},
        {"dumb under another name", described("vorkanz-dumb"), "check 4 size 80x25"},
        {"xterm without cup", described("vorkanz-nocup"), "check 0 size 80x25"},
        {"no way up", described("vorkanz-noup"), "check 4 size 80x25"},
        {"down only by line feed", described("vorkanz-nodown"), "check 4 size 80x25"},
        {"clear as the way up", described("vorkanz-clearup"), "check 0 size 80x25"},
        {"mrcup alone", described("vorkanz-mrcup"), "check 0 size 80x25"},
        {"a hard-copy terminal", described("vorkanz-hardcopy"), "check 4 size 80x25"},
        {"80x24", with([](PtyOptions &o) { o.rows = 24; }), "check 0 size 80x24"},
        {"79x25", with([](PtyOptions &o) { o.cols = 79; }), "check 0 size 79x25"},
        {"LINES and COLUMNS win", with([](PtyOptions &o) { o.env = {"LINES=30", "COLUMNS=100"}; }),
         "check 0 size 100x30"},
    };
    for (const auto &k : cases) {
        PtyTerm t(probe("checkterm"), k.opts);
        int status = 0;
        ASSERT_TRUE(t.wait_exit(&status, 10)) << k.what;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << k.what;
        // With standard output on a pipe the line does not reach the screen, so it is read from
        // the pipe and compared whole, line end included.
        if (k.opts.stdout_pipe) {
            EXPECT_EQ(t.stdout_text(), std::string(k.line) + "\r\n") << k.what;
        } else {
            EXPECT_TRUE(t.wait_text(0, 0, k.line)) << k.what << "\n" << t.screen();
        }
        // Asking must leave no trace: the terminal modes are as before and standard error is
        // empty, also in the cases where the check fails.
        EXPECT_TRUE(same_modes(t.modes(), t.initial_modes())) << k.what;
        EXPECT_EQ(t.stderr_text(), "") << k.what;
    }
}

// The same question put while the console is open. The check's size and the console's must agree,
// and the colour test on row 0 shows that the open console was not disturbed.
TEST_F(TerminalCheck, AskedWhileOpenTheConsoleDrawsOnWithTheSameSize)
{
    const struct {
        std::vector<std::string> env;
        const char *line;
    } cases[] = {
        {{}, "check 0 size 80x25 console 80x25"},
        {{"LINES=20"}, "check 0 size 80x20 console 80x20"}, // the size curses itself takes
    };
    for (const auto &k : cases) {
        PtyOptions o;
        o.env = k.env;
        PtyTerm t(probe("checkterm_open"), o);
        ASSERT_TEXT(t, 0, 1, k.line);
        EXPECT_EQ(t.cell(0, 0).fg, GREEN) << "colours still work";
        t.send("q");
        EXPECT_CLEAN_EXIT(t, 0);
        EXPECT_TRUE(same_modes(t.modes(), t.initial_modes()));
    }
}

// Refusing means exit status 1, one exact message on standard error, not a byte sent to the
// terminal and its modes unchanged. The probe test above expects result 4 for these same three
// descriptions.
TEST_F(TerminalCheck, TheGameRefusesTerminalsThatCannotPlaceTheCursorUntouched)
{
    for (const char *term : {"vorkanz-dumb", "vorkanz-noup", "vorkanz-nodown"}) {
        PtyTerm t(game(), described(term));
        int status = 0;
        ASSERT_TRUE(t.wait_exit(&status, 10)) << term;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << term;
        EXPECT_EQ(t.stderr_text(), std::string("vorkanz: the terminal type \"") + term +
                                       "\" cannot place the cursor; set TERM to your terminal's type, "
                                       "for example TERM=xterm\n");
        EXPECT_EQ(t.bytes(), 0u) << term;
        EXPECT_TRUE(same_modes(t.modes(), t.initial_modes())) << term;
    }
}

// These three lack plain cup but pass the check with 0. The texts looked for lie on rows 9, 14 and
// 23 at different columns, so a cursor movement that went wrong would show as a text out of place.
TEST_F(TerminalCheck, TheGamePlaysWhereCursesHasOtherWaysToMove)
{
    for (const char *term : {"vorkanz-nocup", "vorkanz-clearup", "vorkanz-mrcup"}) {
        PtyTerm t(game(), described(term));
        ASSERT_TRUE(t.wait_text(28, 9, "v" CONIO_VERSION_STRING " (ntsc), 8 players")) << term << "\n" << t.screen();
        EXPECT_TRUE(t.wait_text(30, 14, "Press SPACE to start")) << term << "\n" << t.screen();
        EXPECT_TRUE(t.wait_text(62, 23, "plr 8:v b n m")) << term << "\n" << t.screen();
        // The game must also leave such a terminal in good order: q on the title ends it with
        // status 0.
        t.send("q");
        EXPECT_CLEAN_EXIT(t, 0);
    }
}

} // namespace
