// The gate's logic without a terminal: input cut into keys, the pacing of
// keys, and the output window with its status requests and its dropping.
#include <gtest/gtest.h>

#include "gate.h"

namespace {

using gate::Key;
using gate::KeyKind;

// Turns keys into text such as "[kind:bytes]", so a failed comparison can be read even when the
// bytes are control codes. The number after \x is decimal: ESC comes out as \x27. The cast to
// unsigned char keeps bytes from 0x80 up from printing as negative numbers where char is signed.
std::string show(const std::vector<Key> &keys)
{
    std::string s;
    for (const Key &k : keys) {
        s += "[" + std::to_string(static_cast<int>(k.kind)) + ":";
        for (char c : k.bytes)
            s += (c >= 0x20 && c < 0x7f) ? std::string(1, c) : "\\x" + std::to_string(static_cast<unsigned char>(c));
        s += "]";
    }
    return s;
}

// One row of the table below. All the feeds of a row go to the same cutter, so splitting a
// sequence over two strings tests what it holds between reads.
struct CutCase {
    const char *name;
    std::vector<std::string> feeds; // the bytes, as they come in reads
    std::vector<Key> keys;
};

const Key K(const std::string &b) { return Key{KeyKind::Key, b}; }

// Some rows rest on order or length. A control key inside a sequence comes out ahead of it, and
// the sequence still closes around the gap. ESC [ M takes exactly three more bytes, whatever they
// are, so " !~" belongs to the mouse report and q does not. The overlong row is 103 bytes of
// sequence that yield no key at all, while the k behind them survives.
const CutCase cut_cases[] = {
    {"letters", {"ab"}, {K("a"), K("b")}},
    {"cursor_key", {"\x1b[A"}, {K("\x1b[A")}},
    {"delete_between_letters", {"x\x1b[3~y"}, {K("x"), K("\x1b[3~"), K("y")}},
    {"function_key_ss3", {"\x1bOP"}, {K("\x1bOP")}},
    {"alt_and_a_key", {"\x1bx"}, {K("\x1bx")}},
    {"sgr_mouse", {"\x1b[<0;20;10M"}, {K("\x1b[<0;20;10M")}},
    {"x10_mouse_with_any_bytes", {"\x1b[M !~q"}, {K("\x1b[M !~"), K("q")}},
    {"utf8_character", {"\xc3\xa9z"}, {K("\xc3\xa9"), K("z")}},
    {"a_sequence_over_two_reads", {"\x1b[", "1;5C"}, {K("\x1b[1;5C")}},
    {"two_escapes", {"\x1b\x1b[B"}, {K("\x1b"), K("\x1b[B")}},
    {"device_control_answer", {"\x1bP>|XTerm(1)\x1b\\"}, {K("\x1bP>|XTerm(1)\x1b\\")}},
    {"ctrl_c_and_ctrl_backslash", {"a\x03\x1c"}, {K("a"), Key{KeyKind::Urgent, "\x03"}, Key{KeyKind::Urgent, "\x1c"}}},
    {"ctrl_c_inside_a_sequence", {"\x1b[1\x03;5A"}, {Key{KeyKind::Urgent, "\x03"}, K("\x1b[1;5A")}},
    {"flow_keys", {"\x13\x11"}, {Key{KeyKind::Flow, "\x13"}, Key{KeyKind::Flow, "\x11"}}},
    {"leave_key", {"\x1d"}, {Key{KeyKind::Leave, "\x1d"}}},
    {"status_answer", {"\x1b[0n"}, {Key{KeyKind::Answer, "\x1b[0n"}}},
    {"an_overlong_sequence_is_dropped", {"\x1b[" + std::string(100, '1') + "~k"}, {K("k")}},
};

class Cutting : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cutting, IntoKeys)
{
    gate::KeyCutter cutter;
    std::vector<Key> out;
    for (const std::string &f : GetParam().feeds)
        cutter.feed(f, out);
    EXPECT_EQ(show(out), show(GetParam().keys));
    // Holds for the overlong row too: a dropped sequence must leave nothing held that would
    // swallow the next key.
    EXPECT_FALSE(cutter.partial());
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Gate, Cutting, ::testing::ValuesIn(cut_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A lone ESC may be the key itself or the start of a sequence, so feed holds it back and partial
// reports it until flush gives it out.
TEST(Gate, AnUnfinishedSequenceIsGivenUpAsItIs)
{
    gate::KeyCutter cutter;
    std::vector<Key> out;
    cutter.feed("\x1b", out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(cutter.partial());
    cutter.flush(out);
    EXPECT_EQ(show(out), show({K("\x1b")}));
    // Had flush left the ESC held, q would join it as one key, as ESC x does in the table, and the
    // count would stay at one.
    cutter.feed("q", out);
    EXPECT_EQ(out.size(), 2u) << "and the next byte is a key of its own";
}

TEST(Gate, ABurstPassesWholeAndTheRestAtTheSustainedRate)
{
    gate::InputPacer pacer;
    std::string urgent;
    int kept = 0;
    // All the keys carry the same time, so the allowance cannot refill between them and exactly a
    // burst is kept.
    for (int i = 0; i < 1000; i++)
        kept += pacer.add(K("x"), 10.0, urgent);
    EXPECT_EQ(kept, static_cast<int>(gate::kBurst));
    EXPECT_EQ(pacer.dropped(), 1000 - gate::kBurst);
    // The queue is full now; once it has gone out, a second's worth more.
    std::string key;
    double t = 10;
    int released = 0;
    while (pacer.queued() > 0) {
        // Moves the clock to the moment the next key may go, and never backwards.
        t = std::max(t, pacer.due());
        ASSERT_TRUE(pacer.next(t, 0, key));
        released++;
    }
    EXPECT_EQ(released, static_cast<int>(gate::kBurst));
    // The first key leaves at once, so n keys take n - 1 gaps: three keys would take two.
    EXPECT_NEAR(t - 10, (gate::kBurst - 1) * gate::kSpacing, 1e-9) << "one key a frame";
    kept = 0;
    for (int i = 0; i < 1000; i++)
        kept += pacer.add(K("x"), t + 1.0, urgent);
    // The bucket was emptied at 10 and this is t + 1, so it has refilled for one second plus the
    // time the queue took to go out, but never above a burst. The tolerance of 1 covers a fraction
    // of a key.
    EXPECT_NEAR(kept, std::min(gate::kBurst, gate::kRate * (1 + (gate::kBurst - 1) * gate::kSpacing)), 1);
    EXPECT_TRUE(urgent.empty());
}

TEST(Gate, KeysWaitWhileTheGameHasAFewUnreadAndTheTerminalsKeysDoNot)
{
    gate::InputPacer pacer;
    std::string urgent, key;
    for (int i = 0; i < 100; i++)
        pacer.add(K("x"), 0, urgent);
    pacer.add(Key{KeyKind::Urgent, "\x03"}, 0, urgent);
    EXPECT_EQ(urgent, "\x03") << "Ctrl-C, past the queue and an empty bucket";
    for (int i = 0; i < 20; i++)
        pacer.add(Key{KeyKind::Flow, "\x13"}, 0, urgent);
    // The string is added to and never cleared here, so Ctrl-C still stands first. Of 20 flow keys
    // at one instant, eight pass.
    EXPECT_EQ(urgent, "\x03" + std::string(8, '\x13')) << "flow keys within a small bucket of their own";

    EXPECT_FALSE(pacer.next(1, gate::kGameBacklog, key)) << "the game has enough to read";
    // The same time as the refused call: a refusal for backlog neither loses the key nor uses up
    // the frame.
    EXPECT_TRUE(pacer.next(1, gate::kGameBacklog - 1, key));
    EXPECT_FALSE(pacer.next(1 + gate::kSpacing / 2, 0, key)) << "one a frame";
    EXPECT_TRUE(pacer.next(1 + gate::kSpacing, -1, key)) << "the game's backlog unknown";
}

TEST(Gate, StatusRequestsGoOnlyBetweenSequences)
{
    gate::OutputWindow w;
    w.from_tmux("ab\x1b[3", 0);
    // ESC [ 3 is unfinished, so the request ESC [ 5 n goes in before it. Put at the end, it would
    // break the sequence that "1m" completes in the next read.
    EXPECT_EQ(w.pending(), "ab\x1b[5n\x1b[3") << "after the last position at rest";
    w.from_tmux("1mcd", 0.001);
    EXPECT_EQ(w.pending(), "ab\x1b[5n\x1b[31mcd") << "no second request before an answer, so soon";
    w.wrote(w.pending().size(), 0.002);
    w.answered(0.01);
    EXPECT_TRUE(w.answering());
    // Thirteen bytes were written: "ab" and the request make six, ESC [ 31 m and "cd" the other
    // seven. An answer proves only that the terminal has read as far as its request.
    EXPECT_EQ(w.in_flight(), 7u) << "read up to the request, not the seven bytes after it";
    w.from_tmux("z\xc3", 0.1);
    w.from_tmux("\xa9", 0.2);
    // The byte c3 opens a two-byte character, so the first request goes before it and the second
    // after a9. The second goes out although the first is unanswered, because a tenth of a second
    // has passed.
    EXPECT_EQ(w.pending(), "z\x1b[5n\xc3\xa9\x1b[5n") << "not inside a character";
}

TEST(Gate, AnAnsweringTerminalGetsOnlyAWindowOnItsWay)
{
    gate::OutputWindow w;
    w.from_tmux("x", 0);
    // This first exchange marks the terminal as one that answers, which the limit checked below
    // depends on.
    w.wrote(w.writable(), 0);
    w.answered(0.01);
    w.from_tmux(std::string(100000, 'y'), 0.02);
    // The bound on rounds makes a window that never closes fail the check below instead of looping
    // forever.
    for (int i = 0; i < 100 && w.writable() > 0; i++)
        w.wrote(w.writable(), 0.02);
    EXPECT_EQ(w.writable(), 0u) << "until the terminal answers";
    EXPECT_GE(w.in_flight(), gate::kWindowStart);
    EXPECT_LE(w.in_flight(), gate::kWindowStart + gate::kWindowMin / 4 + 8);
}

// A picture larger than the window that comes all at once still carries
// requests, and the window never holds back the one request whose answer
// would open it.
TEST(Gate, TheWindowNeverWaitsForAnAnswerToNothing)
{
    gate::OutputWindow w;
    w.from_tmux("x", 0);
    w.wrote(w.writable(), 0);
    w.answered(0.001);
    for (int i = 0; i < 10; i++) // 40 kB within a millisecond, in pieces
        w.from_tmux(std::string(4000, 'y'), 0.002);
    for (int round = 0; round < 100 && !w.pending().empty(); round++) {
        size_t n = w.writable();
        // With nothing to write and nothing in flight, no answer could ever come to open the
        // window, and output would stand still for good.
        ASSERT_GT(n + w.in_flight(), 0u) << "something to write or to wait for, round " << round;
        w.wrote(n, 0.003);
        // Answers arrive one at a time until the window opens again or nothing is left to send.
        for (int k = 0; k < 1000 && w.writable() == 0 && !w.pending().empty(); k++)
            w.answered(0.004);
    }
    EXPECT_TRUE(w.pending().empty());
}

TEST(Gate, ASilentClientThatStopsReadingIsDroppedThenGetsAWholePicture)
{
    gate::OutputWindow w;
    w.from_tmux("frame 1", 0);
    w.wrote(3, 0);     // the terminal takes three bytes, then no more
    w.set_drained(false);
    // About a hundred frames of 11 bytes come while the terminal takes nothing, some 1100 bytes in
    // all, so dropping more than 1000 means nearly all of them went.
    for (double t = 0; t < 2; t += 0.02) {
        w.from_tmux("\x1b[1;1Hframe", t);
        w.check(t);
    }
    EXPECT_TRUE(w.behind());
    EXPECT_LT(w.pending().size(), 64u) << "what waits is dropped";
    EXPECT_GT(w.dropped(), 1000u);
    w.from_tmux(std::string(1 << 20, 'z'), 2);
    EXPECT_LT(w.pending().size(), 64u) << "and all that comes while behind";
    w.check(2);
    // The client is still behind, and a redraw now would only add to what it cannot read.
    EXPECT_FALSE(w.take_redraw());
    w.wrote(w.pending().size(), 3); // it reads again
    w.set_drained(true);
    w.check(3);
    EXPECT_FALSE(w.behind());
    EXPECT_TRUE(w.take_redraw()) << "the whole picture afresh";
    // take_redraw clears the request as it reports it, so one recovery asks for one redraw.
    EXPECT_FALSE(w.take_redraw()) << "once";
}

TEST(Gate, ABehindClientCatchesUpWhenItHasAnsweredAllItWasGiven)
{
    gate::OutputWindow w;
    w.from_tmux("a", 0);
    w.wrote(w.writable(), 0);
    w.answered(0.001);
    // The output is written but never answered, so here it is the missing answers, not an
    // undrained terminal, that put the client behind.
    for (double t = 0.01; t < 2; t += 0.02) {
        w.from_tmux(std::string(4000, 'b'), t);
        w.wrote(w.writable(), t);
        w.check(t);
    }
    ASSERT_TRUE(w.behind());
    w.wrote(w.writable(), 2);
    w.check(2.1);
    EXPECT_TRUE(w.behind()) << "nothing answered yet";
    for (int i = 0; i < 1000 && (w.in_flight() > 0 || !w.pending().empty()); i++) {
        w.wrote(w.writable(), 2.2);
        w.answered(2.2);
    }
    ASSERT_EQ(w.in_flight(), 0u);
    // Behind ends in check, not in answered, so the state is looked at only after this call.
    w.check(2.3);
    EXPECT_FALSE(w.behind());
    EXPECT_TRUE(w.take_redraw());
}

TEST(Gate, ALostAnswerDoesNotKeepAClientBehindForGood)
{
    gate::OutputWindow w;
    w.from_tmux("a", 0);
    w.wrote(w.writable(), 0);
    w.answered(0.001);
    w.set_drained(false);
    for (double t = 0.01; t < 1; t += 0.02) {
        w.from_tmux(std::string(900, 'b'), t);
        // At most 300 of each 900 bytes go out, so the backlog grows by at least 600 a step until
        // check finds the client behind.
        w.wrote(std::min<size_t>(w.writable(), 300), t);
        w.check(t);
    }
    ASSERT_TRUE(w.behind());
    for (int i = 0; i < 100 && !w.pending().empty(); i++)
        w.wrote(w.writable(), 1);
    // Every request written is answered but one, whose answer is lost.
    bool lost = false;
    for (double t = 1.1; t < 5 && w.behind(); t += 0.1) {
        w.wrote(w.writable(), t);
        for (int k = 0; k < 1000 && w.in_flight() > 0; k++) {
            if (!lost) {
                lost = true;
                continue;
            }
            uint64_t before = w.in_flight();
            w.answered(t);
            // An answer that changes nothing means no request is left to match it; bytes written
            // after the last request stay counted as in flight.
            if (w.in_flight() == before)
                break;
        }
        w.check(t);
    }
    EXPECT_FALSE(w.behind());
    EXPECT_TRUE(w.take_redraw());
}

TEST(Gate, ASequenceCutByDroppingIsFinishedFirst)
{
    gate::OutputWindow w;
    w.set_drained(false);
    w.from_tmux("ab", 0);
    w.wrote(w.pending().size(), 0);
    w.from_tmux("\x1b[38;5;", 0.001); // written in part, the rest of the sequence to come
    // Takes ESC [ 3 and leaves "8;5;" waiting. The terminal is now inside a sequence, so dropping
    // those four bytes would make it read whatever comes next as part of it.
    w.wrote(3, 0.001);
    w.check(1);
    ASSERT_TRUE(w.behind());
    // "196m" ends the open sequence and must get through; the plain text after it is dropped like
    // other output while behind.
    w.from_tmux("196mmore text", 1.1);
    EXPECT_EQ(w.pending().substr(0, 7), "8;5;196") << w.pending();
    EXPECT_EQ(w.pending().find("more"), std::string::npos);
}

} // namespace
