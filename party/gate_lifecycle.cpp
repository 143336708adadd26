// The party gate's lifecycle: which phase follows which, on what event or
// at what time, and what entering each phase asks of the gate (gate.h).
#include "gate.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace gate {

// The one way into a phase: what it means to enter it.
Acts Lifecycle::enter(Phase next)
{
    const bool from_stop = in<Suspending>();
    phase_ = next;
    return std::visit([&](const auto &p) -> Acts {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Running>)
            return from_stop ? kStopAndGoOn : kNothing;
        else if constexpr (std::is_same_v<P, Settling>)
            return kPauseRequests;
        else if constexpr (std::is_same_v<P, Suspending>)
            return kSuspend;
        else if constexpr (std::is_same_v<P, Leaving>)
            return kClose | kDetach;
        else if constexpr (std::is_same_v<P, Draining>)
            return kClose;
        else if constexpr (std::is_same_v<P, GivingBack>)
            return kClose | kGiveBack;
        else
            return kNothing;
    }, phase_);
}

Acts Lifecycle::leave(double now)
{
    if (in<Running>() || in<Settling>() || in<Suspending>())
        return enter(Leaving{now + kDetachWait, 0});
    return kNothing; // leaving already, or the client has ended
}

Acts Lifecycle::client_ended(double now)
{
    if (in<Draining>() || in<GivingBack>() || in<Done>())
        return kNothing;
    return enter(Draining{now});
}

Acts Lifecycle::stop(double now)
{
    // Stopping once the client goes would only hold up giving the terminal back.
    return in<Running>() ? enter(Settling{now + kAnswerWait}) : kNothing;
}

Acts Lifecycle::look(double now, const Facts &f)
{
    if (auto *p = std::get_if<Settling>(&phase_)) {
        if (!f.answers_owed || f.terminal_gone || now >= p->deadline)
            return enter(Suspending{now + kSuspendWait});
    } else if (auto *p = std::get_if<Suspending>(&phase_)) {
        if (!f.own_waiting || f.terminal_gone || now >= p->deadline)
            return enter(Running{});
    } else if (auto *p = std::get_if<Leaving>(&phase_)) {
        if (now > p->deadline) { // tmux did not let the client go: end it
            const Acts a = p->signals++ == 0 ? kHangUp : kKill;
            p->deadline = now + kKillWait;
            return a;
        }
    } else if (auto *p = std::get_if<Draining>(&phase_)) {
        if ((!f.client_output_open || now > p->ended_at + kDrainRead) &&
            (f.terminal_gone || !f.output_waiting || now > p->ended_at + kDrainWrite))
            return enter(GivingBack{now + kGiveBackWait});
    } else if (auto *p = std::get_if<GivingBack>(&phase_)) {
        if (f.terminal_gone || (!f.output_waiting && !f.answers_owed) || now > p->deadline)
            return enter(Done{});
    }
    return kNothing;
}

double Lifecycle::wake(double now) const
{
    if (in<Running>() || in<Done>())
        return std::numeric_limits<double>::infinity();
    double t = now + kPhaseLook;
    if (auto *p = std::get_if<Settling>(&phase_))
        t = std::min(t, p->deadline);
    else if (auto *p = std::get_if<Suspending>(&phase_))
        t = std::min(t, p->deadline);
    else if (auto *p = std::get_if<Leaving>(&phase_))
        t = std::min(t, p->deadline);
    else if (auto *p = std::get_if<GivingBack>(&phase_))
        t = std::min(t, p->deadline);
    return t;
}

} // namespace gate
