// How fast a long operation's phase goes and how long it has left, from how
// far it got and when: what a progress window shows beside its bar.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

class PhaseClock {
public:
    // A phase begins at `nowMs` (any millisecond clock) with nothing done.
    void Start(uint64_t nowMs);
    // Units done per second over the phase so far; 0 until a moment has
    // passed.
    double Rate(uint64_t done, uint64_t nowMs) const;
    // Seconds left until `total`, at the phase's rate so far; -1 when that
    // cannot be said (no total, nothing done yet).
    int64_t SecondsLeft(uint64_t done, uint64_t total, uint64_t nowMs) const;

private:
    uint64_t startMs_ = 0;
};

// "45 s", "3 min 05 s", "2 h 10 min"; "unknown" for a negative count.
std::string DurationText(int64_t seconds);

// "1.5 GB", "300 KB": a byte count as the user reads it.
std::string ByteSize(uint64_t bytes);

}  // namespace vx
