// The party gate's logic without a terminal: input cut into keys, the
// pacing of keys, the output window with its status requests and its
// dropping, the modes put back as the client leaves, and the client's size.
#include <gtest/gtest.h>

#include "gate.h"

namespace {

using gate::Key;
using gate::KeyKind;

// Turns keys into text so that EXPECT_EQ can compare two lists and print both. The kind is part of
// it, so the same byte cut as Urgent and as Key counts as different. Other bytes than printable
// ASCII pass through unsigned char, or those from 0x80 up would come out negative where char is
// signed.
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

// One cutter takes all the feeds in turn, so a case with two feeds checks that a key begun in one
// read is completed by the next.
struct CutCase {
    const char *name;
    std::vector<std::string> feeds; // the bytes, as they come in reads
    std::vector<Key> keys;
};

// An ordinary key, one that waits in the pacer's queue; the other kinds are written out in full in
// the tables.
const Key K(const std::string &b) { return Key{KeyKind::Key, b}; }

// A literal is split before a letter such as B because a hex escape takes in every hex digit that
// follows: "\x80B" would be one escape. Ctrl-C inside a sequence comes out first, and the sequence
// around it is still completed. An overlong sequence is swallowed up to its end, so that the k
// after it is a key again and no piece of the sequence turns into keys.
const CutCase cut_cases[] = {
    {"letters", {"ab"}, {K("a"), K("b")}},
    {"cursor_key", {"\x1b[A"}, {K("\x1b[A")}},
    {"delete_between_letters", {"x\x1b[3~y"}, {K("x"), K("\x1b[3~"), K("y")}},
    {"function_key_ss3", {"\x1bOP"}, {K("\x1bOP")}},
    {"alt_and_a_key", {"\x1bx"}, {K("\x1bx")}},
    {"sgr_mouse", {"\x1b[<0;20;10M"}, {K("\x1b[<0;20;10M")}},
    {"x10_mouse_with_any_bytes", {"\x1b[M !~q"}, {K("\x1b[M !~"), K("q")}},
    {"utf8_character", {"\xc3\xa9z"}, {K("\xc3\xa9"), K("z")}},
    {"three_byte_character", {"\xe2\x82\xac!"}, {K("\xe2\x82\xac"), K("!")}},
    {"four_byte_character_between_letters", {"A\xf0\x9f\x98\x80" "B"}, {K("A"), K("\xf0\x9f\x98\x80"), K("B")}},
    {"four_byte_character_over_two_reads", {"A\xf0\x9f", "\x98\x80" "B"}, {K("A"), K("\xf0\x9f\x98\x80"), K("B")}},
    {"four_byte_characters_in_a_row", {"\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"}, {K("\xf0\x9f\x98\x80"), K("\xf4\x8f\xbf\xbf")}},
    {"a_sequence_over_two_reads", {"\x1b[", "1;5C"}, {K("\x1b[1;5C")}},
    {"two_escapes", {"\x1b\x1b[B"}, {K("\x1b"), K("\x1b[B")}},
    {"device_control_answer", {"\x1bP>|XTerm(1)\x1b\\"}, {K("\x1bP>|XTerm(1)\x1b\\")}},
    {"bel_ends_an_osc_only", {"\x1b]0;t\x07\x1bPq\x07\x1b\\"}, {K("\x1b]0;t\x07"), K("\x1bPq\x07\x1b\\")}},
    {"ctrl_c_and_ctrl_backslash", {"a\x03\x1c"}, {K("a"), Key{KeyKind::Urgent, "\x03"}, K("\x1c")}},
    {"ctrl_c_inside_a_sequence", {"\x1b[1\x03;5A"}, {Key{KeyKind::Urgent, "\x03"}, K("\x1b[1;5A")}},
    {"flow_keys", {"\x13\x11"}, {Key{KeyKind::Flow, "\x13"}, Key{KeyKind::Flow, "\x11"}}},
    {"leave_key", {"\x1d"}, {Key{KeyKind::Leave, "\x1d"}}},
    {"status_answer", {"\x1b[0n"}, {Key{KeyKind::Answer, "\x1b[0n"}}},
    {"an_overlong_sequence_is_dropped", {"\x1b[" + std::string(100, '1') + "~k"}, {K("k")}},
    {"an_overlong_string_is_dropped", {"\x1b]0;" + std::string(100, 't') + "\x07k"}, {K("k")}},
};

// Lets GoogleTest print a case by its name in place of its raw bytes.
std::ostream &operator<<(std::ostream &os, const CutCase &c) { return os << c.name; }

class Cutting : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cutting, IntoKeys)
{
    gate::KeyCutter cutter;
    std::vector<Key> out;
    for (const std::string &f : GetParam().feeds)
        cutter.feed(f, out);
    // keys are compared as text; the check after it makes sure that no byte is still held back in
    // the cutter.
    EXPECT_EQ(show(out), show(GetParam().keys));
    EXPECT_FALSE(cutter.partial());
}

// The case name becomes the end of the test's name, so it has to be unique in its table and made
// of letters, digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Gate, Cutting, ::testing::ValuesIn(cut_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// What reaches the game, in order, of a burst typed at once: the keys
// of the queue one a frame, what goes at once ahead of them.
struct BurstCase {
    const char *name;
    std::string burst;
    std::string game; // what the game reads, in order
};

const BurstCase burst_cases[] = {
    {"letters_then_ctrl_backslash", "ABC\x1c", "ABC\x1c"},
    {"ctrl_backslash_between_letters", "A\x1c" "B", "A\x1c" "B"},
    {"ctrl_backslash_first", "\x1c" "AB", "\x1c" "AB"},
    {"ctrl_c_goes_first", "ABC\x03", "\x03" "ABC"},
    {"ctrl_c_past_ctrl_backslash", "A\x1c\x03", "\x03" "A\x1c"},
    {"flow_keys_go_first", "AB\x13", "\x13" "AB"},
    {"a_character_of_four_bytes_whole", "A\xf0\x9f\x98\x80" "B", "A\xf0\x9f\x98\x80" "B"},
    {"the_leave_key_never", "A\x1d" "B", "AB"},
    {"the_terminals_answer_never", "A\x1b[0nB", "AB"},
    {"a_bracketed_paste_its_keys_alone", "\x1b[200~xyz\x1b[201~", "xyz"},
    {"deletes_between_letters", "a\x1b[3~\x1b[3~b", "a\x1b[3~\x1b[3~b"},
};

std::ostream &operator<<(std::ostream &os, const BurstCase &c) { return os << c.name; }

class Bursts : public ::testing::TestWithParam<BurstCase> {};

TEST_P(Bursts, ReachTheGameInOrder)
{
    // The cutter makes keys of the bytes, and the pacer either queues a key, appends it to game at
    // once, or lets it go. What went at once is therefore already in game before the first queued
    // key is released.
    gate::KeyCutter cutter;
    gate::InputPacer pacer;
    std::vector<Key> keys;
    cutter.feed(GetParam().burst, keys);
    std::string game;
    for (const Key &k : keys)
        pacer.add(k, 1.0, game);
    std::vector<std::string> released; // each key as it leaves the queue, whole
    std::string key;
    // The loop runs until the queue is empty, not for a set number of keys: next may refuse at a
    // given time, as it does for several frames after a character of four bytes.
    for (double t = 1.0; pacer.queued() > 0; t += gate::kSpacing)
        if (pacer.next(t, 0, key))
            released.push_back(key);
    for (const std::string &r : released)
        game += r;
    EXPECT_EQ(game, GetParam().game);
    // The two longer strings are the only keys of more than one byte that the burst cases expect
    // through, so any other length means that a key was split or joined.
    for (const std::string &r : released)
        EXPECT_TRUE(r.size() == 1 || r == "\xf0\x9f\x98\x80" || r == "\x1b[3~") << "a key handed on whole, not in pieces";
}

INSTANTIATE_TEST_SUITE_P(Gate, Bursts, ::testing::ValuesIn(burst_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// How many keys the game reads from one key: what the console library's
// decoder takes whole is one, anything else a key a byte (the escape and
// the '[' or 'O' after it one).
struct GameKeysCase {
    const char *bytes;
    int keys;
};

// Two counts worked out: in "\x1b[1;5A" the escape and '[' are one and the four bytes after them
// one each, 5 in all. In "\x1b]0;title\x07" no byte joins the escape, so its ten bytes are 10
// keys. "\x1b[A" is known whole and counts as 1.
const GameKeysCase game_keys_cases[] = {
    {"a", 1}, {"\x1b", 1}, {"\x7f", 1}, {"\xc3\xa9", 2}, {"\xf0\x9f\x98\x80", 4},
    {"\x1b[A", 1}, {"\x1b[D", 1}, {"\x1b[3~", 1}, {"\x1b[1~", 1}, {"\x1b[6~", 1}, {"\x1b[15~", 1},
    {"\x1b[24~", 1}, {"\x1b[[A", 1}, {"\x1bOP", 1}, {"\x1bOS", 1},
    {"\x1bx", 2}, {"\x1b[", 1}, {"\x1bOA", 2}, {"\x1b[Z", 2}, {"\x1b[99z", 4},
    {"\x1b[1;5A", 5}, {"\x1b[200~", 5}, {"\x1b[25;80R", 7}, {"\x1b[<0;20;10M", 10}, {"\x1b[M !~", 5},
    {"\x1b[>0;276;0c", 10}, {"\x1b]0;title\x07", 10}, {"\x1b]52;c;YQ==\x1b\\", 13},
    {"\x1bP>|XTerm(1)\x1b\\", 14}, {"\x1b_apc\x1b\\", 7},
};

TEST(Gate, TheGameReadsAsManyKeysAsItsDecoderTells)
{
    for (const GameKeysCase &c : game_keys_cases)
        EXPECT_EQ(gate::game_keys(c.bytes), c.keys) << show({K(c.bytes)});
}

// What a burst costs the others: each key is handed on as what the game
// reads from it, one a frame, and none that the game would read as more
// than a few keys; plain keys around the sequences reach the game whole and
// in order, and the time to hand all on is what the game reads.
struct AttackCase {
    const char *name;
    std::vector<std::string> feeds; // as they come in reads
    bool flushed;                   // the rest given up after the partial wait
};

// Must stand above attack_cases: both are built at start-up in the order they are written, and the
// table copies this string. Once, it makes a string of more than fifty game keys; twice, it makes
// one of more than a hundred bytes.
const std::string kLong(50, 'x');

// The sequences sit between a plain a and b, so a result of "ab" shows both that the sequence is
// gone and that its neighbours were not lost with it. The case that never ends has no b, as there
// is no end after which a key could begin.
const AttackCase attack_cases[] = {
    {"osc_with_bel", {"a\x1b]0;" + kLong + "\x07" "b"}, false},
    {"osc_with_st", {"a\x1b]2;" + kLong + "\x1b\\b"}, false},
    {"osc_over_the_key_limit", {"a\x1b]0;" + kLong + kLong + "\x07" "b"}, false},
    {"dcs_wrapping_osc_52", {"a\x1bPtmux;\x1b\x1b]52;c;" + kLong + "\x07\x1b\\b"}, false},
    {"apc", {"a\x1b_G" + kLong + "\x1b\\b"}, false},
    {"pm", {"a\x1b^" + kLong + "\x1b\\b"}, false},
    {"sos", {"a\x1bX" + kLong + "\x1b\\b"}, false},
    {"csi_of_many_parameters", {"a\x1b[1;2;3;4;5;6;7;8;9;10;11;12z" "b"}, false},
    {"csi_over_the_key_limit", {"a\x1b[" + std::string(100, '1') + "mb"}, false},
    {"csi_that_no_key_is", {"a\x1b[1;5A" "b"}, false},
    {"answers_to_queries_nobody_asked", {"a\x1b[25;80R\x1b[?64;1;2;6;9;15;18;21;22c\x1b[>0;276;0c" "b"}, false},
    {"string_split_across_reads", {"a\x1b]0;" + kLong.substr(0, 20), kLong.substr(20) + "\x07", "b"}, false},
    {"string_split_at_its_terminator", {"a\x1bPq" + kLong + "\x1b", "\\b"}, false},
    {"string_that_never_ends", {"a\x1b]0;" + kLong, kLong + kLong + kLong}, true},
    {"many_strings_in_one_read", {"a\x1b]0;x\x07\x1b]0;y\x07\x1b]0;z\x07\x1bPq" + kLong + "\x1b\\b"}, false},
};

std::ostream &operator<<(std::ostream &os, const AttackCase &c) { return os << c.name; }

class Attacks : public ::testing::TestWithParam<AttackCase> {};

TEST_P(Attacks, CostTheGameNoMoreThanAFewKeys)
{
    gate::KeyCutter cutter;
    gate::InputPacer pacer;
    std::vector<Key> keys;
    std::string urgent;
    for (const std::string &f : GetParam().feeds) {
        // feed appends to the vector, so without clearing, the keys of an earlier read would be
        // added to the pacer again.
        keys.clear();
        cutter.feed(f, keys);
        for (const Key &k : keys)
            pacer.add(k, 1.0, urgent);
    }
    if (GetParam().flushed) {
        // The cutter must still be holding the unfinished string here, otherwise the flush would
        // have nothing to give up and the case would prove nothing.
        EXPECT_TRUE(cutter.partial());
        keys.clear();
        cutter.flush(keys);
        for (const Key &k : keys)
            pacer.add(k, 1.0, urgent);
    }
    EXPECT_FALSE(cutter.partial());
    std::string game, key;
    int game_keys = 0;
    double t = 1.0;
    // All keys were added at 1.0, and time then moves on a frame at a time, so the pacer's spacing
    // does not keep the queue from emptying.
    for (; pacer.queued() > 0; t += gate::kSpacing)
        if (pacer.next(t, 0, key)) {
            // Counted per key as it is handed on, since a key's cost is what the game's decoder
            // makes of it and not its length: "\x1b[A" is three bytes but one key.
            const int n = gate::game_keys(key);
            EXPECT_LE(n, gate::kGameKeysMax) << show({K(key)});
            game_keys += n;
            game += key;
        }
    EXPECT_EQ(game, GetParam().flushed ? "a" : "ab");
    EXPECT_TRUE(urgent.empty());
    // The 2 is for a and b, which leaves room for at most one more key of the largest size
    // allowed.
    EXPECT_LE(game_keys, 2 + gate::kGameKeysMax) << "what reached the game: " << show({K(game)});
}

INSTANTIATE_TEST_SUITE_P(Gate, Attacks, ::testing::ValuesIn(attack_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Keys of several game keys each leave that many frames apart, and cost
// the bucket as much: a client's keys never reach the game faster than it
// reads them.
TEST(Gate, AKeyOfSeveralGameKeysTakesAsManyFrames)
{
    // The character is released at 1 and takes four frames, one for each of its bytes. At 3.5
    // frames the a is still refused; at exactly four it goes, so the time that due gives is itself
    // late enough.
    gate::InputPacer pacer;
    std::string urgent, key;
    const std::string emoji = "\xf0\x9f\x98\x80";
    EXPECT_TRUE(pacer.add(K(emoji), 0, urgent));
    EXPECT_TRUE(pacer.add(K("a"), 0, urgent));
    ASSERT_TRUE(pacer.next(1, 0, key));
    EXPECT_EQ(key, emoji);
    EXPECT_FALSE(pacer.next(1 + 3.5 * gate::kSpacing, 0, key)) << "the game still reads the character's bytes";
    EXPECT_DOUBLE_EQ(pacer.due(), 1 + 4 * gate::kSpacing);
    EXPECT_TRUE(pacer.next(1 + 4 * gate::kSpacing, 0, key));
    EXPECT_EQ(key, "a");

    // A fresh pacer, since the first one's bucket is already partly spent. All adds happen at time
    // 0, so nothing refills, and each kept character takes four from the bucket: a quarter of
    // kBurst fits.
    gate::InputPacer full;
    int kept = 0;
    for (int i = 0; i < 100; i++)
        kept += full.add(K(emoji), 0, urgent);
    EXPECT_EQ(kept, static_cast<int>(gate::kBurst) / 4) << "four of the bucket's keys each";
}

// A lone escape may be the Escape key or the start of a sequence, so the cutter holds it until
// flush decides. After that it must have forgotten the escape: otherwise the q would join it as
// "\x1bq", one key, as Alt and a key do.
TEST(Gate, AnUnfinishedSequenceIsGivenUpAsItIs)
{
    gate::KeyCutter cutter;
    std::vector<Key> out;
    cutter.feed("\x1b", out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(cutter.partial());
    cutter.flush(out);
    EXPECT_EQ(show(out), show({K("\x1b")}));
    cutter.feed("q", out);
    EXPECT_EQ(out.size(), 2u) << "and the next byte is a key of its own";
}

TEST(Gate, ABurstPassesWholeAndTheRestAtTheSustainedRate)
{
    // Every add of the first round happens at 10.0, so the bucket gets no refill and exactly
    // kBurst keys are kept; dropped counts the others.
    gate::InputPacer pacer;
    std::string urgent;
    int kept = 0;
    for (int i = 0; i < 1000; i++)
        kept += pacer.add(K("x"), 10.0, urgent);
    EXPECT_EQ(kept, static_cast<int>(gate::kBurst));
    EXPECT_EQ(pacer.dropped(), 1000 - gate::kBurst);
    // The queue is full now; once it has gone out, a second's worth more.
    std::string key;
    double t = 10;
    int released = 0;
    while (pacer.queued() > 0) {
        // due tells when the next key may go; taking the later of the two keeps the test's clock
        // from running backwards.
        t = std::max(t, pacer.due());
        ASSERT_TRUE(pacer.next(t, 0, key));
        released++;
    }
    EXPECT_EQ(released, static_cast<int>(gate::kBurst));
    // The first key goes at 10 itself, so kBurst keys span one gap fewer than their number.
    EXPECT_NEAR(t - 10, (gate::kBurst - 1) * gate::kSpacing, 1e-9) << "one key a frame";
    kept = 0;
    for (int i = 0; i < 1000; i++)
        kept += pacer.add(K("x"), t + 1.0, urgent);
    // The bucket was last used at 10.0. Since then one second and the time of emptying the queue
    // have passed, which refills it at kRate but never beyond kBurst. The tolerance of 1 covers a
    // part of a key left over.
    EXPECT_NEAR(kept, std::min(gate::kBurst, gate::kRate * (1 + (gate::kBurst - 1) * gate::kSpacing)), 1);
    EXPECT_TRUE(urgent.empty());
}

TEST(Gate, KeysWaitWhileTheGameHasAFewUnreadAndTheTerminalsKeysDoNot)
{
    gate::InputPacer pacer;
    std::string urgent, key;
    // More keys than are needed to have some in the queue; all come at time 0, so the bucket does
    // not refill between them.
    for (int i = 0; i < 100; i++)
        pacer.add(K("x"), 0, urgent);
    pacer.add(Key{KeyKind::Urgent, "\x03"}, 0, urgent);
    EXPECT_EQ(urgent, "\x03") << "Ctrl-C, past the queue and an empty bucket";
    for (int i = 0; i < 20; i++)
        pacer.add(Key{KeyKind::Flow, "\x13"}, 0, urgent);
    // Of the twenty flow keys eight get through at one moment. They are limited apart from
    // ordinary keys, so held-down flow keys neither use up the letters' allowance nor pass without
    // end.
    EXPECT_EQ(urgent, "\x03" + std::string(8, '\x13')) << "flow keys within a small bucket of their own";

    // The second argument is how many keys the game has not read yet: at kGameBacklog nothing
    // goes, one below it a key does. A negative number means it is not known, and then spacing
    // alone decides.
    EXPECT_FALSE(pacer.next(1, gate::kGameBacklog, key)) << "the game has enough to read";
    EXPECT_TRUE(pacer.next(1, gate::kGameBacklog - 1, key));
    EXPECT_FALSE(pacer.next(1 + gate::kSpacing / 2, 0, key)) << "one a frame";
    EXPECT_TRUE(pacer.next(1 + gate::kSpacing, -1, key)) << "the game's backlog unknown";
}

// "\x1b[5n" asks the terminal for its status, and the answer shows how far it has read. Put inside
// a sequence or a character, it would break both, so it goes in at the last point where the output
// is between them: after "ab" here, ahead of the unfinished "\x1b[3".
TEST(Gate, StatusRequestsGoOnlyBetweenSequences)
{
    gate::OutputWindow w;
    w.from_tmux("ab\x1b[3", 0);
    EXPECT_EQ(w.pending(), "ab\x1b[5n\x1b[3") << "after the last position at rest";
    w.from_tmux("1mcd", 0.001);
    EXPECT_EQ(w.pending(), "ab\x1b[5n\x1b[31mcd") << "no second request before an answer, so soon";
    w.wrote(w.pending().size(), 0.002);
    w.answered(0.01);
    EXPECT_TRUE(w.answering());
    // The answer vouches for "ab" and the request itself. What follows, "\x1b[31m" with five bytes
    // and "cd" with two, stays in flight.
    EXPECT_EQ(w.in_flight(), 7u) << "read up to the request, not the seven bytes after it";
    // Half a character: the request goes in after z. Its second byte comes 0.1 s later, and the
    // next request can follow only then.
    w.from_tmux("z\xc3", 0.1);
    w.from_tmux("\xa9", 0.2);
    EXPECT_EQ(w.pending(), "z\x1b[5n\xc3\xa9\x1b[5n") << "not inside a character";
}

TEST(Gate, AnAnsweringTerminalGetsOnlyAWindowOnItsWay)
{
    gate::OutputWindow w;
    // A first request, written and answered, makes the gate treat the terminal as one that
    // answers; the window applies from then on.
    w.from_tmux("x", 0);
    w.wrote(w.writable(0), 0);
    w.answered(0.01);
    w.from_tmux(std::string(100000, 'y'), 0.02);
    // Writes whatever is allowed until nothing is, with no answer in between. The bound of 100
    // ends the loop should the window never close.
    for (int i = 0; i < 100 && w.writable(0.02) > 0; i++)
        w.wrote(w.writable(0.02), 0.02);
    EXPECT_EQ(w.writable(0.02), 0u) << "until the terminal answers";
    EXPECT_GE(w.in_flight(), gate::kWindowStart);
    // The window may be overrun a little, by at most a quarter of kWindowMin and eight bytes more.
    EXPECT_LE(w.in_flight(), gate::kWindowStart + gate::kWindowMin / 4 + 8);
}

// A picture larger than the window that comes all at once still carries
// requests, and the window never holds back the one request whose answer
// would open it.
TEST(Gate, TheWindowNeverWaitsForAnAnswerToNothing)
{
    gate::OutputWindow w;
    w.from_tmux("x", 0);
    w.wrote(w.writable(0), 0);
    w.answered(0.001);
    // All pieces carry the same time, so a rule that spaces requests by time alone would put in
    // too few: the amount of output has to bring them too.
    for (int i = 0; i < 10; i++) // 40 kB within a millisecond, in pieces
        w.from_tmux(std::string(4000, 'y'), 0.002);
    for (int round = 0; round < 100 && !w.pending().empty(); round++) {
        size_t n = w.writable(0.003);
        // The rule at stake: while output is pending, there is either something to write or
        // something in flight whose answer will open the window. With neither, the client would
        // stand still for good.
        ASSERT_GT(n + w.in_flight(), 0u) << "something to write or to wait for, round " << round;
        w.wrote(n, 0.003);
        // Answers come in until the window opens again or all is written; the bound keeps a window
        // that never opens from hanging the test.
        for (int k = 0; k < 1000 && w.writable(0.004) == 0 && !w.pending().empty(); k++)
            w.answered(0.004);
    }
    EXPECT_TRUE(w.pending().empty());
}

TEST(Gate, ASilentClientThatStopsReadingIsDroppedThenGetsAWholePicture)
{
    gate::OutputWindow w;
    w.from_tmux("frame 1", 0);
    w.wrote(3, 0);     // the terminal takes three bytes, then no more
    // Tells the window that its bytes are stuck on the way. The client falls behind through this
    // and the passing of time in check, as it never answers a request.
    w.set_drained(false);
    for (double t = 0; t < 2; t += 0.02) {
        w.from_tmux("\x1b[1;1Hframe", t);
        w.check(t);
    }
    EXPECT_TRUE(w.behind());
    // Not zero, because a little may have to stay, such as the rest of a sequence already begun;
    // but the amount must not grow with what tmux sends.
    EXPECT_LT(w.pending().size(), 64u) << "what waits is dropped";
    EXPECT_GT(w.dropped(), 1000u);
    w.from_tmux(std::string(1 << 20, 'z'), 2);
    EXPECT_LT(w.pending().size(), 64u) << "and all that comes while behind";
    w.check(2);
    // No redraw while still behind: the whole picture would only be dropped in turn.
    EXPECT_FALSE(w.take_redraw());
    // The order matters: the rest is written, the output reported as drained, and only then does
    // check end the dropping and ask for a redraw. take_redraw clears that wish, so tmux is asked
    // once.
    w.wrote(w.pending().size(), 3); // it reads again
    w.set_drained(true);
    w.check(3);
    EXPECT_FALSE(w.behind());
    EXPECT_TRUE(w.take_redraw()) << "the whole picture afresh";
    EXPECT_FALSE(w.take_redraw()) << "once";
}

TEST(Gate, ABehindClientCatchesUpWhenItHasAnsweredAllItWasGiven)
{
    gate::OutputWindow w;
    w.from_tmux("a", 0);
    w.wrote(w.writable(0), 0);
    w.answered(0.001);
    // Everything the window allows is written and nothing is reported as stuck. The client falls
    // behind only because, after its first answer, no other comes.
    for (double t = 0.01; t < 2; t += 0.02) {
        w.from_tmux(std::string(4000, 'b'), t);
        w.wrote(w.writable(t), t);
        w.check(t);
    }
    ASSERT_TRUE(w.behind());
    w.wrote(w.writable(2), 2);
    w.check(2.1);
    // For a terminal that has answered before, written is not enough: bytes may sit in a buffer on
    // the way, so it counts as behind until the answers are in.
    EXPECT_TRUE(w.behind()) << "nothing answered yet";
    // Writing and answering take turns, since an answer may open the window for more, until
    // nothing is pending or in flight.
    for (int i = 0; i < 1000 && (w.in_flight() > 0 || !w.pending().empty()); i++) {
        w.wrote(w.writable(2.2), 2.2);
        w.answered(2.2);
    }
    ASSERT_EQ(w.in_flight(), 0u);
    w.check(2.3);
    EXPECT_FALSE(w.behind());
    EXPECT_TRUE(w.take_redraw());
}

TEST(Gate, ALostAnswerDoesNotKeepAClientBehindForGood)
{
    gate::OutputWindow w;
    w.from_tmux("a", 0);
    w.wrote(w.writable(0), 0);
    w.answered(0.001);
    w.set_drained(false);
    for (double t = 0.01; t < 1; t += 0.02) {
        w.from_tmux(std::string(900, 'b'), t);
        // At most 300 of the 900 bytes of each step are taken, so the output piles up until the
        // window starts dropping.
        w.wrote(std::min<size_t>(w.writable(t), 300), t);
        w.check(t);
    }
    ASSERT_TRUE(w.behind());
    for (int i = 0; i < 100 && !w.pending().empty(); i++)
        w.wrote(w.writable(1), 1);
    // Every request written is answered but one, whose answer is lost.
    bool lost = false;
    for (double t = 1.1; t < 5 && w.behind(); t += 0.1) {
        w.wrote(w.writable(t), t);
        for (int k = 0; k < 1000 && w.in_flight() > 0; k++) {
            if (!lost) {
                lost = true;
                continue;
            }
            uint64_t before = w.in_flight();
            w.answered(t);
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
    // Three of the sequence's seven bytes are written, "\x1b[3", so the terminal is in the middle
    // of it when the dropping starts. The pending "8;5;" and the "196m" still to come must go out,
    // or the terminal would read whatever comes next as part of the colour; the text after the m
    // is dropped.
    w.from_tmux("\x1b[38;5;", 0.001); // written in part, the rest of the sequence to come
    w.wrote(3, 0.001);
    w.check(1);
    ASSERT_TRUE(w.behind());
    w.from_tmux("196mmore text", 1.1);
    EXPECT_EQ(w.pending().substr(0, 7), "8;5;196") << w.pending();
    EXPECT_EQ(w.pending().find("more"), std::string::npos);
}

// A terminal's output that leaves a mode set: the modes put back as the
// client leaves cover it, and nothing is left to put back after them. A
// client that put everything back itself needs nothing more.
struct ModesCase {
    const char *name;
    std::string stream;
    bool left_set; // something is left to put back
};

// A stream cut inside a sequence needs something put back even with no mode set, as the terminal
// is still waiting for the sequence's end. "\x1b" "c" resets the terminal and so clears all that
// was set before it, and a mode's bytes inside a title are only text.
const ModesCase modes_cases[] = {
    {"nothing", "hello", false},
    {"tmux_attached_and_detached",
     "\x1b[?1049h\x1b[?1h\x1b=\x1b[?25l\x1b[1;25r\x1b[31mgame\x1b[m\x1b[?25h\x1b[?1l\x1b>\x1b[?1049l", false},
    {"left_on_the_alternate_screen", "\x1b[?1049h\x1b[1;24rgame", true},
    {"the_old_alternate_screen", "\x1b[?47hgame", true},
    {"keypad_and_cursor_keys", "\x1b[?1h\x1b=", true},
    {"cursor_hidden", "\x1b[?25l", true},
    {"colours", "\x1b[0;1;31;44mx", true},
    {"colours_reset", "\x1b[31mx\x1b[0m", false},
    {"mouse_reports", "\x1b[?1000;1006h", true},
    {"mouse_reports_off_again", "\x1b[?1000;1006h\x1b[?1000l\x1b[?1006l", false},
    {"bracketed_paste", "\x1b[?2004h", true},
    {"focus_reports", "\x1b[?1004h", true},
    {"cut_inside_a_sequence", "\x1b[38;5", true},
    {"a_full_reset", "\x1b[?1049h\x1b[?25l\x1b" "c", false},
    {"modes_in_a_title_are_no_modes", "\x1b]0;\x1b[?1049h\x07", false},
};

std::ostream &operator<<(std::ostream &os, const ModesCase &c) { return os << c.name; }

class Modes : public ::testing::TestWithParam<ModesCase> {};

TEST_P(Modes, AreAllPutBack)
{
    gate::ScreenModes m;
    m.feed(GetParam().stream);
    const std::string back = m.restore();
    EXPECT_EQ(!back.empty(), GetParam().left_set);
    // What restore returns is fed to the same tracker, as if the terminal had received it. A
    // second restore that is not empty would mean that the first one missed a mode or left one
    // set.
    m.feed(back);
    EXPECT_EQ(m.restore(), "") << "nothing left to put back";
}

INSTANTIATE_TEST_SUITE_P(Gate, Modes, ::testing::ValuesIn(modes_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Resetting the scroll region moves the cursor to the top left. Done after leaving the alternate
// screen, it would undo the cursor position which that switch had just put back, so the region
// goes first.
TEST(Gate, WhatLeavesTheAlternateScreenPutsTheScrollRegionAndColoursBackFirst)
{
    gate::ScreenModes m;
    m.feed("\x1b[?1049h\x1b[2;20r\x1b[41m");
    const std::string back = m.restore();
    const size_t leave = back.find("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos);
    // A reset that is missing fails here too, since find then returns npos, the largest value
    // there is.
    EXPECT_LT(back.find("\x1b[r"), leave) << "on the alternate screen, whose end puts the cursor back";
    EXPECT_LT(back.find("\x1b[0m"), leave);
}

// Rows and columns are capped apart from each other, at 25 and 80: 65535 x 40 becomes 25 x 40. A
// smaller terminal keeps its size, and 0 x 0 stays as it is; 65535 is the most an unsigned short
// holds.
TEST(Gate, TmuxsClientIsNeverGivenMoreThanTheWindow)
{
    struct {
        unsigned short rows, cols, want_rows, want_cols;
    } cases[] = {
        {25, 80, 25, 80},        {24, 80, 24, 80},     {20, 60, 20, 60}, {1, 1, 1, 1},
        {0, 0, 0, 0},            {50, 200, 25, 80},    {25, 81, 25, 80}, {26, 80, 25, 80},
        {10000, 10000, 25, 80}, {65535, 65535, 25, 80}, {65535, 40, 25, 40},
    };
    for (const auto &c : cases) {
        gate::Size s = gate::client_size(c.rows, c.cols);
        EXPECT_EQ(s.rows, c.want_rows) << c.rows << "x" << c.cols;
        EXPECT_EQ(s.cols, c.want_cols) << c.rows << "x" << c.cols;
    }
}

// A terminal that never answers, behind an ssh channel: the gate gives it
// no more than kSilentRate, so no buffer on the way fills, and it gets a
// whole picture afresh every few seconds.
TEST(Gate, ASilentTerminalBehindSshIsPacedAndGetsTheNewestPictureEveryFewSeconds)
{
    gate::OutputWindow w;
    w.behind_channel();
    double last_picture = 0, longest_gap = 0, now = 0;
    size_t written = 0;
    // 800 bytes every 21 ms are about 38 kB a second, kept up for a minute of the test's clock.
    for (; now < 60; now += 0.021) { // the title: 800 bytes a frame
        w.from_tmux(std::string(800, 'x'), now);
        size_t n = w.writable(now);
        w.wrote(n, now);
        written += n;
        // The output is reported as drained in every frame, as behind a channel that takes all it
        // is given. The limit must therefore come from the gate's own rate and not from writes
        // that get stuck.
        w.set_drained(true);
        w.check(now);
        if (w.take_redraw()) {
            longest_gap = std::max(longest_gap, now - last_picture);
            last_picture = now;
            // Answers the redraw as tmux would, with a whole picture a moment later. It is 15
            // frames' worth at once and must still fit within kPendingMax.
            w.from_tmux(std::string(12000, 'p'), now + 0.01); // the whole picture
        }
        ASSERT_LE(w.pending().size(), gate::kPendingMax);
    }
    // The first bound is what the rate allows in that time plus one opening burst; the second
    // keeps the gate from holding back far more than it has to.
    EXPECT_LE(static_cast<double>(written), gate::kSilentRate * now + gate::kSilentBurst + 1);
    EXPECT_GE(static_cast<double>(written), gate::kSilentRate * now * 0.8) << "and about that much";
    EXPECT_LT(longest_gap, 4.0) << "a picture every few seconds";
    EXPECT_GT(w.dropped(), 1000000u);
}

TEST(Gate, AsTheClientLeavesNoMoreRequestsGoAndTheAnswersOwedAreCounted)
{
    gate::OutputWindow w;
    w.from_tmux("a", 0);
    w.wrote(w.writable(0), 0);
    w.answered(0.001);
    ASSERT_TRUE(w.answering());
    // Frames go out and no answer comes back, so the requests among them add up to more than one
    // owed.
    for (double t = 0.02; t < 0.2; t += 0.02) {
        w.from_tmux("frame", t);
        w.wrote(w.writable(t), t);
    }
    ASSERT_GT(w.owed(), 1u);
    w.from_tmux("unwritten", 0.3);
    w.closing();
    // Taken after closing, so that the comparison below covers only what is added from then on:
    // tmux's bytes as they came, with no "\x1b[5n" among them, though both the time and the amount
    // would otherwise call for one.
    const std::string before = w.pending();
    w.from_tmux("detached", 0.5);
    w.from_tmux(std::string(20000, 'y'), 1.0);
    EXPECT_EQ(w.pending(), before + "detached" + std::string(20000, 'y')) << "no request put in";
    EXPECT_EQ(w.writable(1.0), w.pending().size()) << "all of it written, window or not";
    w.wrote(w.writable(1.0), 1.0);
    // Read after the last write, as requests that were still pending at closing are owed once they
    // are written too.
    const size_t owed = w.owed();
    EXPECT_GT(owed, 1u) << "every request written and not answered";
    for (size_t i = 0; i < owed; i++)
        w.answered(1.1);
    EXPECT_EQ(w.owed(), 0u);
}

// Unlike the terminal in the test before, this one has not answered even once. Its count stays at
// 0, so a client's leaving is not held up for answers that never come.
TEST(Gate, ASilentTerminalOwesNothing)
{
    gate::OutputWindow w;
    for (double t = 0; t < 10; t += 0.5) {
        w.from_tmux("frame", t);
        w.wrote(w.writable(t), t);
    }
    EXPECT_FALSE(w.answering());
    EXPECT_EQ(w.owed(), 0u) << "its requests are not waited for";
}

TEST(Gate, TheModesLeftSetAreGivenBack)
{
    gate::OutputWindow w;
    w.from_tmux("\x1b[?1049h\x1b[?25lpicture", 0);
    w.wrote(w.writable(0), 0);
    w.closing();
    // closing lets everything pending go out, and give_back then adds what undoes the modes seen
    // in tmux's output. The window counts these bytes as well, which is why the second call below
    // finds nothing left to undo.
    w.give_back();
    EXPECT_NE(w.pending(), "") << "the alternate screen left, the cursor shown";
    w.wrote(w.writable(0.1), 0.1);
    w.give_back();
    EXPECT_EQ(w.pending(), "") << "after the modes went back, nothing more to give back";
}

// A terminal that never answers, reading 8000 B/s through a buffer of
// 25 kB: once the gate's writes block, it is paced below that, the buffer
// empties, and what it shows is never more than a few seconds old.
TEST(Gate, ASilentSlowTerminalIsPacedOnceItsWritesBlock)
{
    gate::OutputWindow w;
    // A full buffer takes 25000 / 8000 = 3.1 s to read, so the lag stays under the 4 s below even
    // at its worst. The later limit of 1 s is met only if the pacing lets the buffer empty.
    const double link = 8000, capacity = 25000;
    double buffered = 0, worst = 0, worst_late = 0;
    size_t drop_before = 0;
    for (double now = 0; now < 60; now += 0.021) { // the title: 800 bytes a frame
        // One frame's reading by the terminal, 168 bytes, against the 800 that come in.
        buffered = std::max(0.0, buffered - link * 0.021);
        w.from_tmux(std::string(800, 'x'), now);
        const size_t n = w.writable(now);
        const size_t taken = std::min<size_t>(n, static_cast<size_t>(capacity - buffered));
        w.wrote(taken, now);
        buffered += static_cast<double>(taken);
        // Reported only when the buffer took less than was offered, as with a write that would
        // block. This is all the gate learns about the speed of a terminal that never answers.
        if (taken < n)
            w.blocked(now);
        w.set_drained(w.pending().empty() && buffered < capacity);
        w.check(now);
        if (w.take_redraw())
            w.from_tmux(std::string(12000, 'p'), now + 0.01);
        const double lag = buffered / link;
        worst = std::max(worst, lag);
        if (now > 30)
            worst_late = std::max(worst_late, lag);
        // Keeps the count as it stood at 30 s, so the last check shows that dropping goes on in
        // the second half and not only at the start.
        if (now < 30)
            drop_before = w.dropped();
    }
    EXPECT_LT(w.silent_limit(), link) << "paced below the link's rate";
    EXPECT_GE(w.silent_limit(), gate::kSilentFloor);
    EXPECT_LT(worst, 4.0) << "the buffer's own lag, at worst";
    EXPECT_LT(worst_late, 1.0) << "and once it has emptied";
    EXPECT_GT(w.dropped(), drop_before) << "what it cannot take is dropped";
}

TEST(Gate, AFastSilentTerminalIsNotPaced)
{
    gate::OutputWindow w;
    size_t written = 0;
    for (double now = 0; now < 10; now += 0.021) {
        w.from_tmux(std::string(800, 'x'), now);
        // Counted before the write, since writing can change what writable returns.
        written += w.writable(now);
        w.wrote(w.writable(now), now);
        w.check(now);
    }
    EXPECT_EQ(w.dropped(), 0u);
    // Ten seconds hold 477 frames of 21 ms, counting the one at 0; one fewer is asked for, which
    // leaves room for rounding in the clock.
    EXPECT_GE(written, 800u * 476);
}

TEST(Gate, AStopGivesTheModesBackAndTheWayBackSetsThemAgain)
{
    gate::OutputWindow w;
    const std::string attach = "\x1b[?1049h\x1b[?1h\x1b=\x1b[?25l\x1b[?1000hpicture";
    w.from_tmux(attach, 0);
    w.wrote(w.writable(0), 0);
    gate::ScreenModes as_attached;
    as_attached.feed(attach);

    // Stands in for the real terminal and is fed all that it would receive. The window's own view
    // is thus checked from outside: restore returns nothing exactly when no mode is left set.
    gate::ScreenModes terminal; // what the terminal has been given
    terminal.feed(attach);
    terminal.feed(w.suspend());
    EXPECT_EQ(terminal.restore(), "") << "stopped: nothing of the party's is left set";
    terminal.feed(w.resume());
    // Two trackers that need the same bytes to be put back have the same modes set.
    EXPECT_EQ(terminal.restore(), as_attached.restore()) << "back: all set again";
    // After the way back the modes are set once more, so the window must not take them as already
    // given back at the stop.
    w.closing();
    w.give_back();
    terminal.feed(w.pending());
    EXPECT_EQ(terminal.restore(), "") << "and given back as the client leaves";
}

} // namespace

namespace {

// Leaving while dropping, in the middle of a sequence: what tmux sends is
// kept from the sequence's end on, however often the window is closed.
TEST(Gate, ClosingTwiceWhileDroppingStillRejoinsBetweenSequences)
{
    gate::OutputWindow w;
    w.set_drained(false);
    w.from_tmux("ab", 0);
    w.wrote(w.pending().size(), 0);
    w.check(1);
    w.from_tmux("x", 1);
    w.check(2);
    ASSERT_TRUE(w.behind());
    // The dropped output ends inside a sequence. The window has to remember that through both
    // closings: "1m" is then the end of that sequence and is left out, and "shown" is the first
    // text kept. Were it forgotten, "1m" would appear on the screen as text.
    w.from_tmux("dropped \x1b[3", 2.1); // the sequence being dropped goes on
    const std::string kept = w.pending();
    w.closing();
    w.closing();
    EXPECT_FALSE(w.behind());
    w.from_tmux("1mshown", 2.2);
    EXPECT_EQ(w.pending(), kept + "shown");
    EXPECT_EQ(w.writable(2.2), w.pending().size());
}

// The lifecycle, step by step on a clock of the test's own: each event or
// look at a time, what the gate is told to do, and the phase after it.
enum class Ev { Leave, Ended, Stop, Look };

// acts holds flags joined with |, and a step has to match them exactly: an act too many fails as
// much as one missing.
struct LifeStep {
    double at;
    Ev ev;
    gate::Facts facts; // for Look
    gate::Acts acts;
    size_t phase; // the index in gate::Phase
};

// These follow the order of the alternatives in gate::Phase, as they are compared with its index;
// a phase put in between shifts all the numbers after it.
constexpr size_t kInRunning = 0, kInSettling = 1, kInSuspending = 2, kInLeaving = 3, kInDraining = 4, kInGivingBack = 5,
                 kInDone = 6;

// Five flags of the same type, so the compiler does not notice two that are swapped: mind the
// order at each call. The three that default to false are rarer, and a case names them only where
// they matter.
gate::Facts facts(bool open, bool waiting, bool own = false, bool owed = false, bool gone = false)
{
    gate::Facts f;
    f.client_output_open = open;
    f.output_waiting = waiting;
    f.own_waiting = own;
    f.answers_owed = owed;
    f.terminal_gone = gone;
    return f;
}

// The client's output has ended and nothing waits to be written: the state in which draining and
// giving back can finish before their deadlines.
const gate::Facts kQuiet = facts(false, false);
// The client's output is still open with nothing to write, so a phase that waits for the client's
// end can be left only by its deadline.
const gate::Facts kOpen = facts(true, false);

struct LifeCase {
    const char *name;
    std::vector<LifeStep> steps;
};

using namespace gate;

// Looks lie just before and just after a deadline, and each deadline counts from the step that set
// it. In the first case the hang-up comes at kDetachWait + 0.1, so half a kKillWait later nothing
// happens, and the kill comes once a whole one has passed, then again after another. A second
// Leave at 1 does not move the first deadline.
const LifeCase life_cases[] = {
    {"leaving_twice_asks_tmux_once_and_keeps_the_first_deadline",
     {{0, Ev::Leave, {}, kClose | kDetach, kInLeaving},
      {1, Ev::Leave, {}, kNothing, kInLeaving},
      {kDetachWait - 0.1, Ev::Look, kOpen, kNothing, kInLeaving},
      {kDetachWait + 0.1, Ev::Look, kOpen, kHangUp, kInLeaving},
      {kDetachWait + 0.1 + kKillWait / 2, Ev::Look, kOpen, kNothing, kInLeaving},
      {kDetachWait + 0.2 + kKillWait, Ev::Look, kOpen, kKill, kInLeaving},
      {kDetachWait + 0.3 + 2 * kKillWait, Ev::Look, kOpen, kKill, kInLeaving}}},
    {"a_client_sent_away_drains_then_gives_back_once_all_is_written_and_answered",
     {{0, Ev::Leave, {}, kClose | kDetach, kInLeaving},
      {1, Ev::Ended, {}, kClose, kInDraining},
      {1.1, Ev::Look, facts(true, true), kNothing, kInDraining},
      {1.2, Ev::Look, facts(false, true), kNothing, kInDraining},
      {1.3, Ev::Look, kQuiet, kClose | kGiveBack, kInGivingBack},
      {1.4, Ev::Look, facts(false, true), kNothing, kInGivingBack},
      {1.5, Ev::Look, facts(false, false, false, true), kNothing, kInGivingBack},
      {1.6, Ev::Look, kQuiet, kNothing, kInDone}}},
    {"draining_reads_the_clients_last_output_a_second_at_most",
     {{0, Ev::Ended, {}, kClose, kInDraining},
      {kDrainRead - 0.1, Ev::Look, kOpen, kNothing, kInDraining},
      {kDrainRead + 0.1, Ev::Look, kOpen, kClose | kGiveBack, kInGivingBack}}},
    {"draining_waits_for_a_terminal_that_does_not_read_two_seconds_at_most",
     {{0, Ev::Ended, {}, kClose, kInDraining},
      {kDrainWrite - 0.1, Ev::Look, facts(false, true), kNothing, kInDraining},
      {kDrainWrite + 0.1, Ev::Look, facts(false, true), kClose | kGiveBack, kInGivingBack},
      {kDrainWrite + 0.1 + kGiveBackWait - 0.1, Ev::Look, facts(false, true), kNothing, kInGivingBack},
      {kDrainWrite + 0.2 + kGiveBackWait, Ev::Look, facts(false, true), kNothing, kInDone}}},
    {"a_terminal_that_hung_up_is_not_waited_for",
     {{0, Ev::Ended, {}, kClose, kInDraining},
      {0.1, Ev::Look, facts(false, true, false, true, true), kClose | kGiveBack, kInGivingBack},
      {0.1, Ev::Look, facts(false, true, false, true, true), kNothing, kInDone}}},
    {"the_client_ends_once",
     {{0, Ev::Ended, {}, kClose, kInDraining},
      {0.5, Ev::Ended, {}, kNothing, kInDraining},
      {0.6, Ev::Leave, {}, kNothing, kInDraining},
      {kDrainRead + 0.1, Ev::Look, kOpen, kClose | kGiveBack, kInGivingBack},
      {kDrainRead + 0.2, Ev::Ended, {}, kNothing, kInGivingBack}}},
    {"a_stop_reads_the_answers_then_writes_the_modes_back_then_stops",
     {{0, Ev::Stop, {}, kPauseRequests, kInSettling},
      {0.5, Ev::Look, facts(true, true, false, true), kNothing, kInSettling},
      {0.6, Ev::Look, facts(true, true), kSuspend, kInSuspending},
      {0.7, Ev::Look, facts(true, true, true), kNothing, kInSuspending},
      {0.8, Ev::Look, facts(true, true), kStopAndGoOn, kInRunning},
      {0.9, Ev::Stop, {}, kPauseRequests, kInSettling}}},
    {"a_stop_waits_for_a_silent_or_stuck_terminal_a_second_at_most_each_step",
     {{0, Ev::Stop, {}, kPauseRequests, kInSettling},
      {kAnswerWait, Ev::Look, facts(true, false, false, true), kSuspend, kInSuspending},
      {kAnswerWait + kSuspendWait, Ev::Look, facts(true, false, true), kStopAndGoOn, kInRunning}}},
    {"a_stop_once_the_client_goes_is_not_taken",
     {{0, Ev::Leave, {}, kClose | kDetach, kInLeaving},
      {0.5, Ev::Stop, {}, kNothing, kInLeaving},
      {1, Ev::Ended, {}, kClose, kInDraining},
      {1.1, Ev::Stop, {}, kNothing, kInDraining}}},
    {"a_stop_is_one_at_a_time",
     {{0, Ev::Stop, {}, kPauseRequests, kInSettling},
      {0.1, Ev::Stop, {}, kNothing, kInSettling},
      {0.2, Ev::Look, kOpen, kSuspend, kInSuspending},
      {0.3, Ev::Stop, {}, kNothing, kInSuspending}}},
    {"leaving_or_ending_while_stopping",
     {{0, Ev::Stop, {}, kPauseRequests, kInSettling},
      {0.1, Ev::Leave, {}, kClose | kDetach, kInLeaving},
      {0.2, Ev::Look, kOpen, kNothing, kInLeaving},
      {0.3, Ev::Ended, {}, kClose, kInDraining}}},
};

std::ostream &operator<<(std::ostream &os, const LifeCase &c) { return os << c.name; }

class Lifecycle : public ::testing::TestWithParam<LifeCase> {};

TEST_P(Lifecycle, GoesFromPhaseToPhase)
{
    // One lifecycle goes through all the steps of a case, so a step depends on those before it,
    // and after a first failure the later ones may fail as well.
    gate::Lifecycle life;
    for (size_t i = 0; i < GetParam().steps.size(); i++) {
        const LifeStep &s = GetParam().steps[i];
        gate::Acts acts = 0;
        switch (s.ev) {
        case Ev::Leave: acts = life.leave(s.at); break;
        case Ev::Ended: acts = life.client_ended(s.at); break;
        case Ev::Stop: acts = life.stop(s.at); break;
        case Ev::Look: acts = life.look(s.at, s.facts); break;
        }
        EXPECT_EQ(acts, s.acts) << "step " << i;
        EXPECT_EQ(life.phase().index(), s.phase) << "step " << i;
        if (s.phase != kInRunning && s.phase != kInDone) {
            // In these phases the gate waits for things that no event reports, such as answers
            // coming in or output being written, so it must look again within kPhaseLook. Running
            // is left only by an event, and Done has nothing more to wait for.
            EXPECT_LE(life.wake(s.at), s.at + gate::kPhaseLook) << "step " << i << ": looked at again soon";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Gate, Lifecycle, ::testing::ValuesIn(life_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The wake time is the earlier of now + kPhaseLook and the phase's deadline. Right after leaving
// at 5 the first is nearer; 0.01 s before the end of kDetachWait it is the deadline, so the
// hang-up is not put off by a whole look.
TEST(Gate, ARunningGateLooksAtItsLifecycleOnlyOnEvents)
{
    gate::Lifecycle life;
    EXPECT_EQ(life.wake(5), std::numeric_limits<double>::infinity());
    life.leave(5);
    EXPECT_DOUBLE_EQ(life.wake(5), 5 + gate::kPhaseLook);
    EXPECT_DOUBLE_EQ(life.wake(5 + gate::kDetachWait - 0.01), 5 + gate::kDetachWait) << "not past the deadline";
}

} // namespace
