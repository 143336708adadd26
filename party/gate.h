// The party gate's logic, apart from any terminal: cutting input into keys,
// pacing them, and the output side's sequence tracking and window. Every
// function that depends on time takes the time (in seconds) as an argument.
//
// Input. A client's bytes are cut into keys: one byte, one UTF-8 character,
// or one escape sequence (CSI, SS3, a string such as DCS or OSC up to its
// terminator, ESC with one more byte for Alt+key). Each key costs as many
// tokens from the client's bucket (kBurst tokens, kRate more a second) as
// the game reads keys from it (game_keys); a key with too few tokens, or
// one that the game would read as more than kGameKeysMax keys (a long
// string, an escape sequence that no key is), is dropped. Kept keys wait in
// the client's queue, and leave it kSpacing seconds a game key apart at
// most, which is the pace at which the game itself takes keys: a paste
// reaches the game as fast as the game would have taken it, and another
// client's key slips in between. The terminal's
// own keys (Ctrl-C, which ends the game, and Ctrl-S and Ctrl-Q, which hold
// and free everybody's screen) skip the queue; Ctrl-\ is a key like another
// and keeps its place in it; Ctrl-] is the leave key. The terminal's answer
// to the gate's status request (ESC [ 0 n) is taken out of the input.
//
// Output. The gate tracks where tmux's output stands between escape
// sequences, so that it can put its own status request (ESC [ 5 n) into the
// stream, and drop output, only between sequences. Each answer tells how
// far the terminal has really read, through every pipe and connection in
// between; see OutputWindow. It also follows the modes that the output has
// set on the terminal, so that it can put them back whatever tmux did
// (ScreenModes), and it gives tmux's client a size of at most 80x25
// whatever the terminal reports (client_size).
#ifndef VORKANZ_PARTY_GATE_H
#define VORKANZ_PARTY_GATE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "party_facts.h"

namespace gate {

constexpr double kBurst = 40;              // keys a client may type at once: a paste of a few dozen
constexpr double kRate = 30;               // keys a second beyond that: fast typing, a key held down
constexpr double kSpacing = 1.0 / 48;      // seconds between two keys of one client: one a frame
constexpr size_t kQueueKeys = 64;          // keys waiting in one client's queue at most
constexpr size_t kKeyMax = 64;             // bytes of one key at most; longer sequences are dropped
constexpr int kGameKeysMax = 4;            // keys the game may read from one key: a character's bytes
constexpr double kPartialWait = 0.05;      // seconds an unfinished sequence waits for its rest
constexpr int kGameBacklog = 24;           // bytes the game may have unread before clients wait

constexpr char kCtrlC = 0x03;
constexpr char kCtrlBackslash = 0x1c;
constexpr char kCtrlQ = 0x11;
constexpr char kCtrlS = 0x13;
constexpr char kLeave = 0x1d;              // Ctrl-]
constexpr std::string_view kStatusRequest = facts::status_request;   // ESC [ 5 n
constexpr std::string_view kStatusAnswer = facts::status_answer;     // ESC [ 0 n

// What one key is, once cut.
enum class KeyKind {
    Key,       // an ordinary key, paced
    Urgent,    // Ctrl-C: to the game at once
    Flow,      // Ctrl-S or Ctrl-Q: at once, within a small bucket of its own
    Leave,     // Ctrl-]
    Answer,    // the terminal's answer to a status request
};

struct Key {
    KeyKind kind;
    std::string bytes;
};

// Cuts a byte stream into keys. Bytes of a key not yet finished are kept
// for the next feed, or given up as a key of their own by flush.
class KeyCutter {
public:
    void feed(std::string_view bytes, std::vector<Key> &out);
    bool partial() const { return !pending_.empty() || overlong_; }
    void flush(std::vector<Key> &out); // an unfinished sequence, as it is

private:
    // Osc: an OSC string, ended by BEL or ST; String: a DCS, APC, PM or
    // SOS string, ended by ST alone (a BEL inside, of an OSC that a DCS
    // wraps, is its own). Count: a fixed number of bytes still to come (a
    // UTF-8 character's continuation, an X10 mouse report's three).
    enum class State { Ground, Esc, Csi, Ss3, Osc, OscEsc, String, StringEsc, Count };
    void finish(std::vector<Key> &out, KeyKind kind = KeyKind::Key);
    void append(unsigned char b);
    State state_ = State::Ground;
    std::string pending_;    // the key read so far, kKeyMax bytes at most
    bool overlong_ = false;  // it was longer: dropped when it ends
    int count_left_ = 0;     // with Count: bytes still to come, 1..3
};

// How many keys the game reads, one a frame, from one key as cut. A
// sequence that the console library's decoder takes whole (a cursor key,
// Delete, a function key) is one; any other escape sequence reaches it as
// the escape and then each byte after it (a '[' or 'O' second taken with
// the escape), as does an OSC, DCS, APC, PM or SOS string; a character of
// several bytes is a key a byte. The pacer hands a key on only when this is
// at most kGameKeysMax, and then as that many keys, so that what one client
// sends never puts more than that between another's key and the game.
int game_keys(std::string_view key);

// A token bucket: capacity tokens at most, refilled at rate a second.
struct Bucket {
    double capacity;
    double rate;
    double tokens;
    double last = 0; // the time of the last refill
    Bucket(double cap, double r) : capacity(cap), rate(r), tokens(cap) {}
    bool take(double now, int n = 1); // n tokens, if there are so many
};

// One client's input: the bucket, the queue and the pace of release.
class InputPacer {
public:
    InputPacer() : keys_(kBurst, kRate), flow_(8, 2) {}
    // Sorts one key: urgent and flow keys come back in now, paced keys go
    // into the queue, each as game_keys() keys of the bucket's and as many
    // frames (or are dropped: also one that the game would read as more
    // than kGameKeysMax). Returns false for a dropped key.
    bool add(const Key &k, double now, std::string &now_out);
    // The next key to hand on, if one may leave at this time (as many
    // frames after the last as the game reads keys from that one) and the
    // game has room (its unread bytes below kGameBacklog; negative: unknown).
    bool next(double now, int game_backlog, std::string &out);
    // When next may give a key again, if one is queued.
    double due() const;
    // When the gate should look at the queue again: at due(), and every
    // 5 ms at most while the game reads nothing; infinity with none queued.
    double wake(double now) const;
    size_t queued() const { return queue_.size(); }
    size_t dropped() const { return dropped_; }

private:
    struct Queued {
        std::string bytes;
        int game_keys;
    };
    Bucket keys_;
    Bucket flow_;
    std::deque<Queued> queue_;
    double last_release_ = -1e9;
    int last_keys_ = 1;  // what the game reads from the key released last
    size_t dropped_ = 0;
};

// Tracks a terminal output stream between escape sequences: whether a
// position is at rest (not inside a sequence or a UTF-8 character).
class SequenceTracker {
public:
    // Feeds bytes; returns the offset within them just after the last
    // position at rest (0 when at rest before them), or npos if none.
    size_t feed(std::string_view bytes);
    // Feeds bytes up to the first position at rest; returns its offset (0
    // when at rest already), or npos after feeding them all.
    size_t feed_to_rest(std::string_view bytes);
    bool at_rest() const { return state_ == State::Ground && utf8_left_ == 0; }

    enum class State { Ground, Esc, EscIntermediate, Csi, String, StringEsc };
    bool step(unsigned char b); // at rest after it
    State state() const { return state_; }

private:
    State state_ = State::Ground;
    int utf8_left_ = 0; // continuation bytes of a character still to come, 0..3
};

// The modes that a terminal's output has set and that stay set until it
// puts them back: the alternate screen, cursor and keypad keys, mouse
// reports, bracketed paste, focus reports, the cursor hidden, colours and a
// scroll region (put back with the alternate screen, which tmux uses). Fed
// what the terminal has been given, it tells what gives the terminal back
// as it was (restore), whatever tmux's client did or left undone; after a
// client that put everything back itself, nothing.
class ScreenModes {
public:
    void feed(std::string_view bytes);
    std::string restore() const;
    std::string reapply() const; // sets again, after restore, what restore put back

private:
    void csi_end(unsigned char final);
    SequenceTracker seq_;           // where the output stands between sequences
    std::string params_;            // a CSI sequence's parameters so far, 16 bytes at most
    uint32_t private_on_ = 0;       // the private modes followed (gate_output.cpp) now set, a bit each
    bool keypad_ = false;           // ESC =, the keypad's application mode
    bool cursor_hidden_ = false;
    bool colours_ = false;          // an SGR other than a plain reset came last
};

// The size tmux's client is given for a terminal that reports rows x cols:
// at most the party's one window (facts::cols x facts::rows, 80x25), so that no size a client reports
// costs the server or the others anything; 0 (not known) stays 0, as tmux
// then takes its default.
struct Size {
    unsigned short rows, cols;
};
Size client_size(unsigned short rows, unsigned short cols);

// The output side's bookkeeping, in stream offsets (bytes handed to the
// terminal since the start, the gate's status requests included).
//
// Every status request that the terminal answers tells that it has read the
// stream up to that request. While the terminal answers, the gate keeps at
// most window() bytes unanswered on their way: kWindowTime of what the
// terminal has taken in the last second, kWindowMin at least (but always
// up to the next request, whose answer alone opens the window; requests go
// at least every kWindowMin / 4 bytes while answered). What a slow
// link holds is then about that long, whatever buffers it has. Output
// beyond the window waits in the gate. When the oldest output waiting is
// older than kBehind, or more than kPendingMax waits, the client is behind:
// the gate drops what waits and everything tmux sends, until the terminal
// has read all it was given; then it asks tmux for the whole picture afresh
// (and does not go behind again until the terminal has read that picture,
// unless kPendingMax waits). A terminal that never answers is held back by
// the gate's writes blocking, and as soon as they block it is paced as the
// slow link it is: at three quarters of what it took in the last second,
// so that the buffers on its way empty; what waits longer is dropped as
// above, and it sees the newest picture every few seconds. One behind an
// ssh channel (whose window holds minutes of a slow link's output before
// any write blocks) is paced from the start, at kSilentRate at most.
//
// As the client leaves (closing), dropping ends, every byte is written,
// window or not, and no more requests go; owed() tells how many answers
// are still to come for those that went.
constexpr size_t kWindowStart = 16 * 1024;   // before the terminal's pace is known
constexpr size_t kWindowMin = 4096;
constexpr size_t kWindowMax = 256 * 1024;
constexpr double kWindowTime = 0.5;
constexpr size_t kPendingMax = 256 * 1024;
constexpr double kBehind = 0.5;
constexpr double kRedrawTime = 0.1;          // seconds in which tmux sends a picture asked for
constexpr size_t kProbesMax = 128;
constexpr double kProbeEvery = 0.015;        // seconds between status requests while answered
constexpr double kProbeUnanswered = 2.0;     // and while no answer has come yet
constexpr double kProbeAgain = 1.0;          // and while behind, all written, the last unanswered
constexpr double kSilentRate = 6000;         // bytes a second to a silent terminal behind ssh
constexpr double kSilentFloor = 1000;        // bytes a second to a silent terminal at least
constexpr double kSilentBurst = 4096;        // bytes a paced one may be given at once
constexpr double kAnswerWait = 1.0;          // seconds a stop waits for the answers owed

class OutputWindow {
public:
    // Output from tmux at this time: what of it is kept goes to pending(),
    // with status requests put in between sequences.
    void from_tmux(std::string_view bytes, double now);
    // How many bytes of pending() the gate may write now.
    size_t writable(double now) const;
    const std::string &pending() const { return pending_; }
    void wrote(size_t n, double now);  // n bytes of pending() went out
    void answered(double now);         // one status answer came in
    // Whether the gate should ask tmux for the whole picture now (once).
    bool take_redraw();
    void check(double now);            // goes behind, or out of it
    // When the gate should write or check again without an event, or
    // infinity when nothing waits.
    double wake(double now) const;
    bool behind() const { return !closing_ && (flow_ == Flow::Finishing || flow_ == Flow::Dropping); }
    bool answering() const { return answering_; }
    size_t window() const;
    uint64_t in_flight() const { return written_ - answered_offset_; }
    size_t dropped() const { return dropped_; }
    // Ends dropping and asking for good, as the client leaves: what tmux
    // sends from its next position at rest on is kept and written, window
    // or not. Once is as twice: the gate's lifecycle calls it as the client
    // begins to go (Act kClose), whichever way it goes.
    void closing();
    // Requests written that the terminal has not answered yet; 0 for a
    // terminal that has never answered, which is not waited for.
    size_t owed() const;
    // Puts the terminal's modes back after all that waits (ScreenModes).
    void give_back() { pending_ += modes_.restore(); }
    // For a stop, what puts the terminal's modes back now, ahead of all
    // that waits, and, on the way back, what sets them again; the gate
    // writes both itself.
    std::string suspend();
    std::string resume();
    // Stops or resumes the requests (while the gate is stopped by job
    // control).
    void pause_requests(bool paused) { paused_ = paused; }
    // For a terminal that does not answer: whether the gate's writes would
    // go through now, with nothing waiting; that a write did not go through
    // whole; and that it is behind an ssh channel.
    void set_drained(bool drained) { drained_ = drained; }
    void blocked(double now);
    void behind_channel() { silent_limit_ = std::min(silent_limit_, kSilentRate); }
    double silent_limit() const { return silent_limit_; } // bytes a second, or infinity

private:
    static constexpr uint64_t kNone = ~uint64_t{0};
    // Where the output stands. Finishing and Dropping are "behind"; once
    // closing, Dropping drops only up to the next position at rest, and
    // Keeping keeps all, written window or not.
    enum class Flow {
        Keeping,    // kept, written within the window
        Finishing,  // behind: the sequence being written kept to its end, then Dropping
        Dropping,   // behind: all that tmux sends dropped until the terminal has caught up
    };
    struct Seg {
        uint64_t end;  // stream offset after the output that came at once
        uint64_t rest; // its last position at rest, or kNone
        double time;   // when it came from tmux
    };
    struct Probe {
        uint64_t end;  // stream offset just after the request
        double time;
    };
    uint64_t end() const { return written_ + pending_.size(); }
    void keep(std::string_view bytes, double now);
    void probe(double now);
    bool probe_due(double now) const;
    void go_behind(double now);
    double silent_tokens(double now) const;
    std::string pending_;           // kept output not yet written
    uint64_t written_ = 0;
    uint64_t answered_offset_ = 0;  // how far the terminal has read
    std::deque<Seg> segs_;          // the output waiting, as it came
    std::deque<Probe> probes_;      // requests not yet answered, oldest first
    std::deque<std::pair<double, uint64_t>> answers_; // the last second's answers: time, offset
    SequenceTracker tracker_;       // over all that tmux sent, kept or dropped
    ScreenModes modes_;             // over all that was written
    ScreenModes suspended_;         // as they were before suspend()
    Flow flow_ = Flow::Keeping;
    bool closing_ = false;          // the client leaves: no requests, no going behind
    bool answering_ = false;        // an answer has come
    bool redraw_ = false;           // a picture to ask tmux for
    bool drained_ = true;
    bool paused_ = false;
    double last_probe_ = -1e9;
    size_t since_probe_ = 0;        // bytes kept since the last request
    uint64_t catchup_ = 0;          // behind: the terminal has caught up once it has read this far
    uint64_t guard_ = 0;            // not behind again until the terminal has read this far
    double guard_from_ = -1;        // when a picture was asked for, until guard_ is known
    size_t dropped_ = 0;            // bytes of tmux's output dropped
    // A silent terminal's pace: its limit, the allowance at tokens_time_,
    // and the last second's writes (time, offset after them).
    double silent_limit_ = std::numeric_limits<double>::infinity();
    double limit_time_ = -1e9;      // when the limit was last lowered
    double tokens_ = kSilentBurst;
    double tokens_time_ = 0;
    std::deque<std::pair<double, uint64_t>> writes_;
};

// The gate's life (gate_lifecycle.cpp), apart from what it does: each phase
// carries what it needs, one function enters a phase, and each event or
// look says what the gate is to do now (Acts).
//
// Running: keys and output both ways. A stop (job control) goes through
// Settling, where the answers owed are read, and Suspending, where what puts
// the terminal's modes back is written, both within the loop, tmux read all
// along; then the gate stops itself and, continued, runs again. Leaving:
// tmux asked to let the client go (it hangs the client up, then kills it,
// should it linger). Draining: the client has ended, the rest of its output
// read and written. GivingBack: all that waits written, then what puts the
// terminal's modes back, the answers owed read. Then Done.
constexpr double kDetachWait = 3;      // seconds tmux has to let a client go before the gate hangs it up
constexpr double kKillWait = 1;        // seconds after a hang-up (or a kill) before the gate kills it
constexpr double kDrainRead = 1;       // seconds after its end that a client's last output is read at most
constexpr double kDrainWrite = 2;      // seconds after its end that its output waits to be written at most
constexpr double kGiveBackWait = 2;    // seconds to write all that waits and read the answers owed, at the end
constexpr double kSuspendWait = 1;     // seconds for the modes' reset to be written before a stop
constexpr double kPhaseLook = 0.05;    // seconds between looks at a phase's conditions

struct Running {};
struct Settling { double deadline; };   // for the answers owed
struct Suspending { double deadline; }; // for the modes' reset to be written
struct Leaving {
    double deadline; // for the client's end, then for the next signal
    int signals;     // sent so far: a hang-up, then kills
};
struct Draining { double ended_at; };   // when the client ended
struct GivingBack { double deadline; };
struct Done {};
using Phase = std::variant<Running, Settling, Suspending, Leaving, Draining, GivingBack, Done>;

// What the gate does as a phase begins or its time comes, a bit each.
enum Act : unsigned {
    kNothing = 0,
    kDetach = 1,         // asks tmux to let the client go
    kHangUp = 2,         // SIGHUP to the client
    kKill = 4,           // SIGKILL to the client
    kClose = 8,          // the output window closes (OutputWindow::closing)
    kPauseRequests = 16, // no more status requests until the stop is over
    kSuspend = 32,       // what puts the modes back (OutputWindow::suspend) goes out ahead of all
    kStopAndGoOn = 64,   // the terminal given back, the gate stopped; continued: raw again, the
                         // modes set again ahead of all, the requests resumed, the picture redrawn
    kGiveBack = 128,     // what puts the modes back goes out after all that waits
};
using Acts = unsigned;

// What the gate's loop knows, for the phases' conditions.
struct Facts {
    bool client_output_open = true; // tmux's client's terminal has not closed
    bool output_waiting = false;    // output for the terminal not yet written
    bool own_waiting = false;       // the gate's own bytes (of a stop) not yet written
    bool answers_owed = false;      // status requests written and not yet answered
    bool terminal_gone = false;     // the terminal hung up
};

class Lifecycle {
public:
    const Phase &phase() const { return phase_; }
    template <class P> bool in() const { return std::holds_alternative<P>(phase_); }
    bool takes_keys() const { return in<Running>(); }
    // Output is written but while a stop gives the terminal back.
    bool writes_output() const { return !in<Settling>() && !in<Suspending>(); }
    // The events: the client is to go (its leave key, a hang-up, a signal
    // to end); the client has ended; a stop (SIGTSTP, taken while running).
    Acts leave(double now);
    Acts client_ended(double now);
    Acts stop(double now);
    // A look at the time and the facts: a deadline passed, a condition met.
    Acts look(double now, const Facts &f);
    // When look should come again without an event; infinity when nothing waits.
    double wake(double now) const;

private:
    Acts enter(Phase next);
    Phase phase_ = Running{};
};

double now_seconds(); // the monotonic clock (gate_clock.cpp)

} // namespace gate

#endif
