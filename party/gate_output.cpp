// The party gate's output side: where tmux's output stands between escape
// sequences, the status requests put into it, the window of output on its
// way to the terminal, and dropping output for a client that is behind.
#include "gate.h"

#include <algorithm>

namespace gate {

namespace {

bool cancels(unsigned char b) { return b == 0x18 || b == 0x1a; } // CAN and SUB end any sequence

} // namespace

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
    if (probes_.size() >= kProbesMax)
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
    if (resume_at_rest_) { // leaving the dropped output: from its next position at rest on
        size_t rest = tracker_.feed_to_rest(bytes);
        if (rest == std::string_view::npos) {
            dropped_ += bytes.size();
            return;
        }
        dropped_ += rest;
        bytes.remove_prefix(rest);
        resume_at_rest_ = false;
    }
    if (behind_ && finishing_) { // the sequence being written is kept to its end
        size_t rest = tracker_.feed_to_rest(bytes);
        size_t keep_n = rest == std::string_view::npos ? bytes.size() : rest;
        pending_.append(bytes.substr(0, keep_n));
        segs_.push_back(Seg{end(), rest == std::string_view::npos ? kNone : end(), now});
        dropped_ += bytes.size() - keep_n;
        if (rest != std::string_view::npos) {
            finishing_ = false;
            tracker_.feed(bytes.substr(keep_n));
            if (probes_.size() < kProbesMax)
                probe(now);
            catchup_ = end();
        }
        return;
    }
    if (behind_) {
        tracker_.feed(bytes);
        dropped_ += bytes.size();
        return;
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

size_t OutputWindow::writable() const
{
    size_t n = pending_.size();
    if (!answering_ || closing_)
        return n;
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

void OutputWindow::wrote(size_t n, double)
{
    pending_.erase(0, n);
    written_ += n;
    while (!segs_.empty() && segs_.front().end <= written_)
        segs_.pop_front();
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

void OutputWindow::go_behind(double now)
{
    behind_ = true;
    unsynced_ = true;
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
        finishing_ = true; // all of it is kept, and the rest of the sequence to come
        return;
    }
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
    if (!behind_) {
        if (pending_.empty())
            return;
        const bool guarded = guard_from_ >= 0 || (answering_ ? answered_offset_ : written_) < guard_;
        const double age = segs_.empty() ? 0 : now - segs_.front().time;
        if (pending_.size() > kPendingMax || (!guarded && age > kBehind))
            go_behind(now);
        return;
    }
    if (finishing_ || !pending_.empty() || !tracker_.at_rest())
        return;
    if (answering_ && answered_offset_ < catchup_) {
        // Asked again now and then: should an answer ever have been lost,
        // the next one still tells that the terminal has read this far.
        if (now - last_probe_ >= kProbeAgain && probes_.size() < kProbesMax)
            probe(now);
        return;
    }
    if (!answering_ && !drained_)
        return;
    behind_ = false; // caught up: the whole picture afresh
    unsynced_ = false;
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

void OutputWindow::closing()
{
    closing_ = true;
    if (behind_ && !finishing_) {
        behind_ = false;
        resume_at_rest_ = !tracker_.at_rest();
    } else if (behind_) {
        behind_ = false;
        finishing_ = false;
    }
}

} // namespace gate
