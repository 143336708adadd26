// The party gate's output side: where tmux's output stands between escape
// sequences, the status requests put into it, the window of output on its
// way to the terminal, dropping output for a client that is behind, the
// modes that output has left set, and the size tmux draws for.
#include "gate.h"

#include <algorithm>

namespace gate {

namespace {

bool cancels(unsigned char b) { return b == 0x18 || b == 0x1a; } // CAN and SUB end any sequence

// The private modes that ScreenModes follows, a bit each; those that move
// the cursor or change the screen first, in the order they are put back.
constexpr int kPrivateModes[] = {6, 1049, 1047, 47, 1, 9, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1015, 2004};
constexpr int kAltScreens = 0b1110; // 1049, 1047 and 47

} // namespace

void ScreenModes::feed(std::string_view bytes)
{
    using S = SequenceTracker::State;
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        const S was = seq_.state();
        seq_.step(b);
        const S now = seq_.state();
        if (was == S::Esc && now == S::Csi) {
            params_.clear();
        } else if (was == S::Esc && now == S::Ground) {
            if (b == '=')
                keypad_ = true;
            else if (b == '>')
                keypad_ = false;
            else if (b == 'c') // a full reset
                *this = ScreenModes();
        } else if (was == S::Csi && now == S::Csi) {
            if (params_.size() < 16)
                params_ += ch;
            else
                params_ = "!"; // too long for any mode of ours: ignored
        } else if (was == S::Csi && now == S::Ground && b >= 0x40 && b <= 0x7e) {
            csi_end(b);
        }
    }
}

void ScreenModes::csi_end(unsigned char final)
{
    if (params_.find_first_of(" !\"#$%&'()*+,-./") != std::string::npos)
        return; // an intermediate byte: another kind of sequence
    if (final == 'm') {
        colours_ = params_.find_first_not_of("0;") != std::string::npos;
        return;
    }
    if ((final != 'h' && final != 'l') || params_.empty() || params_[0] != '?')
        return;
    const bool on = final == 'h';
    size_t at = 1;
    while (at <= params_.size()) {
        size_t semi = params_.find(';', at);
        if (semi == std::string::npos)
            semi = params_.size();
        int mode = 0;
        for (size_t i = at; i < semi && mode < 100000; i++)
            mode = params_[i] >= '0' && params_[i] <= '9' ? mode * 10 + (params_[i] - '0') : 100000;
        if (mode == 25)
            cursor_hidden_ = !on;
        for (size_t k = 0; k < std::size(kPrivateModes); k++)
            if (kPrivateModes[k] == mode)
                private_on_ = on ? private_on_ | (1u << k) : private_on_ & ~(1u << k);
        at = semi + 1;
    }
}

std::string ScreenModes::restore() const
{
    std::string s;
    if (seq_.state() != SequenceTracker::State::Ground)
        s += "\x18"; // CAN: the sequence cut off ends here
    if (private_on_ & kAltScreens) {
        // The colours and the scroll region, on the alternate screen, whose
        // end puts the cursor back where it was.
        s += "\x1b[0m\x1b[r";
    } else if (colours_) {
        s += "\x1b[0m";
    }
    for (size_t k = 0; k < std::size(kPrivateModes); k++)
        if (private_on_ & (1u << k))
            s += "\x1b[?" + std::to_string(kPrivateModes[k]) + "l";
    if (cursor_hidden_)
        s += "\x1b[?25h";
    if (keypad_)
        s += "\x1b>";
    return s;
}

std::string ScreenModes::reapply() const
{
    std::string s;
    for (size_t k = std::size(kPrivateModes); k-- > 0;) // the modes first, then the screen
        if (private_on_ & (1u << k))
            s += "\x1b[?" + std::to_string(kPrivateModes[k]) + "h";
    if (cursor_hidden_)
        s += "\x1b[?25l";
    if (keypad_)
        s += "\x1b=";
    return s;
}

Size client_size(unsigned short rows, unsigned short cols)
{
    return Size{std::min<unsigned short>(rows, facts::rows), std::min<unsigned short>(cols, facts::cols)};
}

bool SequenceTracker::step(unsigned char b)
{
    switch (state_) {
    case State::Ground:
        if (utf8_left_ > 0) {
            if ((b & 0xc0) == 0x80) {
                utf8_left_--;
                break;
            }
            utf8_left_ = 0; // a broken character: start afresh with this byte
        }
        if (b == 0x1b)
            state_ = State::Esc;
        else if (b >= 0xc0 && b < 0xf8)
            utf8_left_ = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : 1;
        break;
    case State::Esc:
        if (b == '[')
            state_ = State::Csi;
        else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_')
            state_ = State::String;
        else if (b >= 0x20 && b <= 0x2f)
            state_ = State::EscIntermediate;
        else if (b != 0x1b)
            state_ = State::Ground;
        break;
    case State::EscIntermediate:
        if (cancels(b) || (b >= 0x30 && b <= 0x7e))
            state_ = State::Ground;
        break;
    case State::Csi:
        if (b == 0x1b)
            state_ = State::Esc;
        else if (cancels(b) || (b >= 0x40 && b <= 0x7e))
            state_ = State::Ground;
        break;
    case State::String:
        if (b == 0x07 || cancels(b))
            state_ = State::Ground;
        else if (b == 0x1b)
            state_ = State::StringEsc;
        break;
    case State::StringEsc:
        state_ = b == '\\' ? State::Ground : State::String;
        break;
    }
    return at_rest();
}

size_t SequenceTracker::feed(std::string_view bytes)
{
    size_t last = at_rest() ? 0 : std::string_view::npos;
    for (size_t i = 0; i < bytes.size(); i++)
        if (step(static_cast<unsigned char>(bytes[i])))
            last = i + 1;
    return last;
}

size_t SequenceTracker::feed_to_rest(std::string_view bytes)
{
    if (at_rest())
        return 0;
    for (size_t i = 0; i < bytes.size(); i++)
        if (step(static_cast<unsigned char>(bytes[i])))
            return i + 1;
    return std::string_view::npos;
}

void OutputWindow::probe(double now)
{
    pending_ += kStatusRequest;
    probes_.push_back(Probe{end(), now});
    last_probe_ = now;
    since_probe_ = 0;
}

bool OutputWindow::probe_due(double now) const
{
    if (probes_.size() >= kProbesMax || paused_ || closing_)
        return false;
    if (!answering_)
        return now - last_probe_ >= kProbeUnanswered;
    return now - last_probe_ >= kProbeEvery || since_probe_ >= kWindowMin / 4;
}

void OutputWindow::keep(std::string_view bytes, double now)
{
    const uint64_t start = end();
    const size_t rest = tracker_.feed(bytes);
    since_probe_ += bytes.size();
    uint64_t rest_at = kNone;
    if (rest != std::string_view::npos && probe_due(now)) {
        pending_.append(bytes.substr(0, rest));
        probe(now);
        rest_at = end();
        pending_.append(bytes.substr(rest));
    } else {
        pending_.append(bytes);
        if (rest != std::string_view::npos)
            rest_at = start + rest;
    }
    segs_.push_back(Seg{end(), rest_at, now});
}

void OutputWindow::from_tmux(std::string_view bytes, double now)
{
    switch (flow_) {
    case Flow::Dropping:
        if (closing_) { // leaving the dropped output: from its next position at rest on
            size_t rest = tracker_.feed_to_rest(bytes);
            if (rest == std::string_view::npos) {
                dropped_ += bytes.size();
                return;
            }
            dropped_ += rest;
            bytes.remove_prefix(rest);
            flow_ = Flow::Keeping;
            break;
        }
        tracker_.feed(bytes);
        dropped_ += bytes.size();
        return;
    case Flow::Finishing: { // the sequence being written is kept to its end
        size_t rest = tracker_.feed_to_rest(bytes);
        size_t keep_n = rest == std::string_view::npos ? bytes.size() : rest;
        pending_.append(bytes.substr(0, keep_n));
        segs_.push_back(Seg{end(), rest == std::string_view::npos ? kNone : end(), now});
        dropped_ += bytes.size() - keep_n;
        if (rest != std::string_view::npos) {
            flow_ = Flow::Dropping;
            tracker_.feed(bytes.substr(keep_n));
            if (probes_.size() < kProbesMax)
                probe(now);
            catchup_ = end();
        }
        return;
    }
    case Flow::Keeping:
        break;
    }
    // In pieces, so that a large picture carries requests within it.
    for (size_t off = 0; off < bytes.size(); off += kWindowMin / 4)
        keep(bytes.substr(off, kWindowMin / 4), now);
    if (guard_from_ >= 0 && now >= guard_from_ + kRedrawTime) {
        guard_ = end();
        guard_from_ = -1;
    }
}

size_t OutputWindow::window() const
{
    if (answers_.size() < 2)
        return kWindowStart;
    double span = answers_.back().first - answers_.front().first;
    if (span < 0.2)
        return kWindowStart;
    double rate = static_cast<double>(answers_.back().second - answers_.front().second) / span;
    return std::clamp(static_cast<size_t>(rate * kWindowTime), kWindowMin, kWindowMax);
}

double OutputWindow::silent_tokens(double now) const
{
    return std::min(kSilentBurst, tokens_ + std::max(0.0, now - tokens_time_) * silent_limit_);
}

void OutputWindow::blocked(double now)
{
    if (answering_ || now - limit_time_ < 1.0 || writes_.size() < 2)
        return;
    const double span = writes_.back().first - writes_.front().first;
    if (span < 0.5)
        return;
    const double rate = static_cast<double>(writes_.back().second - writes_.front().second) / span;
    silent_limit_ = std::max(kSilentFloor, std::min(silent_limit_, rate * 0.75));
    limit_time_ = now;
    tokens_ = 0;
    tokens_time_ = now;
}

size_t OutputWindow::writable(double now) const
{
    size_t n = pending_.size();
    if (closing_)
        return n;
    if (!answering_) {
        if (silent_limit_ == std::numeric_limits<double>::infinity())
            return n; // held back by the writes blocking alone
        return std::min(n, static_cast<size_t>(std::max(0.0, silent_tokens(now)))); // paced as a slow link
    }
    if (!probes_.empty() && probes_.front().end <= written_) { // an answer is to come
        uint64_t w = window(), flying = in_flight();
        return static_cast<size_t>(std::min<uint64_t>(n, flying >= w ? 0 : w - flying));
    }
    // No request on its way, so no answer to wait for: up to the next one,
    // whose answer opens the window again.
    if (!probes_.empty())
        n = std::min<size_t>(n, static_cast<size_t>(probes_.front().end - written_));
    return n;
}

void OutputWindow::wrote(size_t n, double now)
{
    modes_.feed(std::string_view(pending_).substr(0, n));
    pending_.erase(0, n);
    written_ += n;
    if (!answering_) {
        if (silent_limit_ < std::numeric_limits<double>::infinity())
            tokens_ = silent_tokens(now) - static_cast<double>(n);
        tokens_time_ = now;
        writes_.emplace_back(now, written_);
        while (writes_.size() > 2 && now - writes_.front().first > 1.0)
            writes_.pop_front();
    }
    while (!segs_.empty() && segs_.front().end <= written_)
        segs_.pop_front();
}

double OutputWindow::wake(double now) const
{
    if (pending_.empty() && !behind())
        return std::numeric_limits<double>::infinity();
    return now + 0.02;
}

void OutputWindow::answered(double now)
{
    if (probes_.empty() || probes_.front().end > written_)
        return; // no answer to a request the terminal has had: nothing to learn from it
    answered_offset_ = probes_.front().end;
    probes_.pop_front();
    answering_ = true;
    answers_.emplace_back(now, answered_offset_);
    while (answers_.size() > 2 && now - answers_.front().first > 1.0)
        answers_.pop_front();
}

size_t OutputWindow::owed() const
{
    if (!answering_)
        return 0;
    size_t n = 0;
    for (const Probe &p : probes_)
        n += p.end <= written_;
    return n;
}

void OutputWindow::go_behind(double now)
{
    // Keep what is waiting up to the first position at rest after what has
    // been written, so that the sequence being written ends whole.
    uint64_t cut = kNone;
    for (const Seg &s : segs_)
        if (s.rest != kNone && s.rest >= written_) {
            cut = s.rest;
            break;
        }
    if (cut == kNone && tracker_.at_rest())
        cut = end();
    if (cut == kNone) {
        flow_ = Flow::Finishing; // all of it is kept, and the rest of the sequence to come
        return;
    }
    flow_ = Flow::Dropping;
    dropped_ += static_cast<size_t>(end() - cut);
    pending_.resize(static_cast<size_t>(cut - written_));
    while (!probes_.empty() && probes_.back().end > cut)
        probes_.pop_back();
    while (!segs_.empty() && segs_.back().end > cut)
        segs_.pop_back();
    if (probes_.size() < kProbesMax)
        probe(now); // its answer says that the terminal has caught up
    catchup_ = end();
}

void OutputWindow::check(double now)
{
    if (closing_)
        return;
    switch (flow_) {
    case Flow::Finishing:
        return;
    case Flow::Keeping: {
        if (pending_.empty())
            return;
        const bool guarded = guard_from_ >= 0 || (answering_ ? answered_offset_ : written_) < guard_;
        const double age = segs_.empty() ? 0 : now - segs_.front().time;
        if (pending_.size() > kPendingMax || (!guarded && age > kBehind))
            go_behind(now);
        return;
    }
    case Flow::Dropping:
        break;
    }
    if (!pending_.empty() || !tracker_.at_rest())
        return;
    if (answering_ && answered_offset_ < catchup_) {
        // Asked again now and then: should an answer ever have been lost,
        // the next one still tells that the terminal has read this far.
        if (now - last_probe_ >= kProbeAgain && probes_.size() < kProbesMax && !paused_)
            probe(now);
        return;
    }
    if (!answering_ && !drained_)
        return;
    flow_ = Flow::Keeping; // caught up: the whole picture afresh
    redraw_ = true;
    guard_from_ = now;
    guard_ = 0;
}

bool OutputWindow::take_redraw()
{
    bool r = redraw_;
    redraw_ = false;
    return r;
}

std::string OutputWindow::suspend()
{
    suspended_ = modes_;
    std::string s = modes_.restore();
    modes_.feed(s);
    return s;
}

std::string OutputWindow::resume()
{
    std::string s = suspended_.reapply();
    modes_.feed(s);
    return s;
}

void OutputWindow::closing()
{
    closing_ = true;
    // What is being dropped ends at its next position at rest (from_tmux);
    // anything else is kept from here on.
    if (flow_ == Flow::Finishing || (flow_ == Flow::Dropping && tracker_.at_rest()))
        flow_ = Flow::Keeping;
}

} // namespace gate
