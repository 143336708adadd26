// The party gate's input side: cutting a client's bytes into keys, the
// token buckets, and the queue that hands keys on one a frame.
#include "gate.h"

#include <algorithm>
#include <limits>

#include "conio.h"
#include "keydecode.h"

namespace gate {

namespace {

bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7e; }

// The console library's decoder reads a key's bytes after its escape.
struct KeyReader {
    std::string_view bytes;
    size_t at;
};

int read_key_byte(void *ctx)
{
    auto *r = static_cast<KeyReader *>(ctx);
    return r->at < r->bytes.size() ? static_cast<unsigned char>(r->bytes[r->at++]) : conio_no_input;
}

} // namespace

int game_keys(std::string_view key)
{
    const int n = static_cast<int>(key.size());
    if (n < 2 || key[0] != '\x1b')
        return n;
    KeyReader r{key, 1};
    const int decoded = conio_decode_closed(CONIO_KEY_ESC, read_key_byte, &r);
    if (n > 2 && decoded > 0 && r.at == key.size())
        return 1;
    // The game's decoder takes a '[' or 'O' after the escape with it, and
    // gives back any other byte as a key of its own.
    return key[1] == '[' || key[1] == 'O' ? n - 1 : n;
}

void KeyCutter::finish(std::vector<Key> &out, KeyKind kind)
{
    if (overlong_) {
        overlong_ = false; // a sequence too long for any key: dropped whole
    } else {
        if (kind == KeyKind::Key && pending_ == kStatusAnswer)
            kind = KeyKind::Answer;
        out.push_back(Key{kind, pending_});
    }
    pending_.clear();
    state_ = State::Ground;
    count_left_ = 0;
}

void KeyCutter::append(unsigned char b)
{
    if (pending_.size() >= kKeyMax)
        overlong_ = true;
    else
        pending_ += static_cast<char>(b);
}

void KeyCutter::feed(std::string_view bytes, std::vector<Key> &out)
{
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // The terminal's own keys and the leave key act wherever they come,
        // even inside a sequence, which goes on around them; so does Ctrl-\,
        // but as a key of the queue's, in its place after those before it.
        if (ch == kCtrlC) {
            out.push_back(Key{KeyKind::Urgent, std::string(1, ch)});
            continue;
        }
        if (ch == kCtrlBackslash) {
            out.push_back(Key{KeyKind::Key, std::string(1, ch)});
            continue;
        }
        if (ch == kCtrlS || ch == kCtrlQ) {
            out.push_back(Key{KeyKind::Flow, std::string(1, ch)});
            continue;
        }
        if (ch == kLeave) {
            out.push_back(Key{KeyKind::Leave, std::string(1, ch)});
            continue;
        }
        switch (state_) {
        case State::Ground:
            if (b == 0x1b) {
                append(b);
                state_ = State::Esc;
            } else if (b >= 0xc2 && b <= 0xf4) {
                append(b);
                count_left_ = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : 1;
                state_ = State::Count;
            } else {
                out.push_back(Key{KeyKind::Key, std::string(1, ch)});
            }
            break;
        case State::Esc:
            if (b == 0x1b) { // a lone Escape, and another sequence
                finish(out);
                append(b);
                state_ = State::Esc;
                break;
            }
            append(b);
            if (b == '[')
                state_ = State::Csi;
            else if (b == 'O')
                state_ = State::Ss3;
            else if (b == ']')
                state_ = State::Osc;
            else if (b == 'P' || b == 'X' || b == '^' || b == '_')
                state_ = State::String;
            else
                finish(out); // Alt and a key
            break;
        case State::Csi:
            if (b == 0x1b) {
                finish(out);
                append(b);
                state_ = State::Esc;
                break;
            }
            append(b);
            if (pending_ == "\x1b[M") { // an X10 mouse report: three bytes of any value follow
                count_left_ = 3;
                state_ = State::Count;
            } else if (is_final(b)) {
                finish(out);
            }
            break;
        case State::Ss3:
            append(b);
            finish(out);
            break;
        case State::Osc:
        case State::String:
            append(b);
            if (b == 0x07 && state_ == State::Osc)
                finish(out);
            else if (b == 0x1b)
                state_ = state_ == State::Osc ? State::OscEsc : State::StringEsc;
            break;
        case State::OscEsc:
        case State::StringEsc:
            append(b);
            if (b == '\\')
                finish(out);
            else
                state_ = state_ == State::OscEsc ? State::Osc : State::String;
            break;
        case State::Count:
            append(b);
            if (--count_left_ == 0)
                finish(out);
            break;
        }
    }
}

void KeyCutter::flush(std::vector<Key> &out)
{
    if (!pending_.empty() || overlong_)
        finish(out);
}

bool Bucket::take(double now, int n)
{
    if (now > last) {
        tokens += (now - last) * rate;
        if (tokens > capacity)
            tokens = capacity;
    }
    last = now;
    if (tokens < n)
        return false;
    tokens -= n;
    return true;
}

bool InputPacer::add(const Key &k, double now, std::string &now_out)
{
    switch (k.kind) {
    case KeyKind::Urgent:
        now_out += k.bytes;
        return true;
    case KeyKind::Flow:
        if (flow_.take(now)) {
            now_out += k.bytes;
            return true;
        }
        break;
    case KeyKind::Key: {
        const int n = game_keys(k.bytes);
        if (n <= kGameKeysMax && queue_.size() < kQueueKeys && keys_.take(now, n)) {
            queue_.push_back(Queued{k.bytes, n});
            return true;
        }
        break;
    }
    case KeyKind::Leave:
    case KeyKind::Answer:
        return false; // the gate's own business, never the game's
    }
    dropped_++;
    return false;
}

bool InputPacer::next(double now, int game_backlog, std::string &out)
{
    if (queue_.empty() || now < due() || game_backlog >= kGameBacklog)
        return false;
    out = std::move(queue_.front().bytes);
    last_keys_ = queue_.front().game_keys;
    queue_.pop_front();
    last_release_ = now;
    return true;
}

double InputPacer::due() const { return last_release_ + last_keys_ * kSpacing; }

double InputPacer::wake(double now) const
{
    if (queue_.empty())
        return std::numeric_limits<double>::infinity();
    return std::max(due(), now + 0.005);
}

} // namespace gate
