// Runs a program on a pseudo-terminal and reads its screen back through
// libvterm: cells with their characters, colours, bold and reverse video.
// Every wait has a deadline and pumps the program's output meanwhile.
#ifndef VORKANZ_PTY_VTERM_H
#define VORKANZ_PTY_VTERM_H

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

struct PtyOptions {
    int cols = 80;
    int rows = 25;
    const char *term = "xterm"; // nullptr: TERM unset
    bool stdout_pipe = false;   // standard output to a pipe instead of the terminal
    bool stdin_null = false;    // standard input from /dev/null
    bool ignore_sighup = false; // start the program with the hang-up signal ignored, as nohup does
    bool stdin_pty = false;     // standard input from a second terminal of its own; send() types there
    void (*stdin_pty_modes)(struct termios &) = nullptr; // changes that terminal's modes before the start
    std::vector<std::string> env; // extra NAME=value entries
    bool utf8 = false;            // the terminal reads its input as UTF-8
    bool answers = false;         // the terminal answers queries (a status report), as a real one does
    int read_rate = 0;            // bytes a second the terminal reads at most, as over a slow link; 0: no limit
    // The size the terminal reports to the program, when not 0: the screen
    // read back stays cols x rows (a terminal that claims a size it lacks).
    int report_cols = 0;
    int report_rows = 0;
};

struct Cell {
    std::string ch; // the character, "" for an empty cell (shown blank)
    int fg = -1;    // palette index 0..255, -1 for the default colour
    int bg = -1;
    bool bold = false;
    bool reverse = false;
    bool right_half = false; // the right half of a character two cells wide (ch ""; its looks are the left half's)
};

// Expands the REP control, which the terminal library in use lacks.
class RepExpander {
public:
    void feed(const char *data, size_t n, std::string &out);

private:
    enum class State { Text, Esc, EscIntermediate, Csi, Osc } state_ = State::Text;
    std::string pending_; // an escape sequence read so far
    std::string last_;    // the last graphic character, whole (UTF-8 or a single byte)
};

class PtyTerm {
public:
    PtyTerm(const std::vector<std::string> &argv, PtyOptions opts = {});
    ~PtyTerm();
    PtyTerm(const PtyTerm &) = delete;
    PtyTerm &operator=(const PtyTerm &) = delete;

    // Types the bytes; false when the terminal's input stays full that long.
    bool send(std::string_view bytes, double seconds = 10.0);
    // Reads what the program wrote for up to timeout_ms; returns bytes read.
    // With raw, the bytes as the program wrote them are appended there too.
    size_t pump(int timeout_ms, std::string *raw = nullptr);
    bool wait_for(const std::function<bool()> &pred, double seconds = 10.0);
    bool wait_text(int col, int row, std::string_view text, double seconds = 10.0);
    // Waits for the program to end; the exit status as waitpid gives it.
    bool wait_exit(int *status, double seconds = 10.0);
    bool running();
    bool wait_stopped(double seconds = 10.0); // stopped by job control

    Cell cell(int col, int row) const;
    std::string row_text(int row) const; // the row's characters, blanks for empty cells
    std::string text(int col, int row, int len) const;
    std::string screen() const;          // every row, for failure messages
    void cursor(int *col, int *row) const;
    // The window title the program last set (OSC 0 or 2): a program can mark
    // with it that all it wrote before has been shown.
    const std::string &title() const { return title_; }

    int input_backlog() const; // bytes typed that the program has not read yet
    // Takes all typed that the program has not read yet, an unfinished line
    // too (which input_backlog does not count in canonical mode).
    std::string take_input();
    struct termios modes() const;       // the terminal's modes, as the program's side sees them
    const struct termios &initial_modes() const { return initial_modes_; } // before the program started
    struct termios stdin_modes() const; // with stdin_pty: the modes of standard input's terminal
    const struct termios &initial_stdin_modes() const { return initial_in_modes_; }
    void resize(int cols, int rows);
    void report_size(int cols, int rows); // the size reported changes, not the screen read back
    // What the program's output has set: the alternate screen, the cursor
    // shown, mouse reports asked for, and the cursor keys' application mode
    // (the Up key typed then sends ESC O A instead of ESC [ A).
    bool alt_screen() const { return alt_screen_; }
    bool cursor_visible() const { return cursor_visible_; }
    bool mouse_reports() const { return mouse_ != 0; }
    bool cursor_keys_application() const;
    void hangup();                      // closes our side of the terminal
    void signal(int sig);
    pid_t pid() const { return pid_; }
    std::string stderr_text();          // all the program wrote on standard error so far
    std::string stdout_text();          // with stdout_pipe: what it wrote there
    size_t bytes() const { return total_bytes_; }

private:
    void drain_pipes();
    void read_events();
    static void on_output(const char *s, size_t len, void *user);
    std::string answers_; // the terminal's answers, not yet written
    int read_rate_ = 0;
    double read_tokens_ = 0;  // bytes it may read now, with read_rate
    double read_last_ = -1;   // when they were counted, in seconds
    int master_ = -1;
    int slave_ = -1;
    int in_master_ = -1; // with stdin_pty: standard input's terminal
    int in_slave_ = -1;
    int err_pipe_ = -1;
    int out_pipe_ = -1;
    pid_t pid_ = -1;    // the program
    pid_t leader_ = -1; // its session leader
    int events_ = -1;   // the leader's reports of the program's state
    bool ended_ = false;
    bool stopped_ = false;
    int status_ = 0;
    int cols_, rows_;
    size_t total_bytes_ = 0;
    std::string err_, out_;
    struct termios initial_modes_{};
    struct termios initial_in_modes_{};
    std::string title_;
    bool alt_screen_ = false;
    bool cursor_visible_ = true;
    int mouse_ = 0;
    bool answering_ = false;
    RepExpander rep_;
    VTerm *vt_ = nullptr;
    VTermScreen *vs_ = nullptr;
};

// A terminal mode record compared on what a user notices: the flags and the
// control characters.
bool same_modes(const struct termios &a, const struct termios &b);

#endif
