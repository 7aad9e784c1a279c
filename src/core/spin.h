// A bounded wait by looking, for threads that have run out of work where every thread has a
// processor of its own: putting a thread to sleep and waking it costs more than the few
// microseconds in which the next piece of work usually comes.
#pragma once

#include <chrono>

namespace ostrel {

// How long a thread looks before it sleeps. Bounded, so that a thread waiting for work burns no
// more than this at a time.
inline constexpr auto SPIN = std::chrono::microseconds(50);

// Spins until `ready` answers true or SPIN has passed; answers whether it did.
template <class Ready> bool spin_until(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + SPIN;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
    }
}

} // namespace ostrel
