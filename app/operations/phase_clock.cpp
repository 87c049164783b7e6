/*
 * Measures each phase by itself, from its own start time. It turns the amount done into a rate and
 * an estimate of time left, and formats durations and byte counts as the user reads them.
 */
#include "phase_clock.h"

#include <cstdio>

namespace vx {

namespace {
// Before this the rate is mostly the phase's start-up.
const uint64_t kFirstMomentMs = 500;
}  // namespace

void PhaseClock::Start(uint64_t nowMs) { startMs_ = nowMs; }

double PhaseClock::Rate(uint64_t done, uint64_t nowMs) const {
    uint64_t elapsed = nowMs - startMs_;
    // The subtraction above wraps when the clock goes back, and this check catches that case.
    if (nowMs < startMs_ || elapsed < kFirstMomentMs) return 0;
    // For example, 200 units in 4000 ms give 50 per second.
    return static_cast<double>(done) * 1000.0 / static_cast<double>(elapsed);
}

int64_t PhaseClock::SecondsLeft(uint64_t done, uint64_t total, uint64_t nowMs) const {
    double rate = Rate(done, nowMs);
    if (total == 0 || rate <= 0) return -1;
    if (done >= total) return 0;
    // Rounds to the nearest second: 750 units left at 50 per second give 15.
    return static_cast<int64_t>(static_cast<double>(total - done) / rate + 0.5);
}

std::string DurationText(int64_t seconds) {
    if (seconds < 0) return "unknown";
    char text[48];
    // 185 becomes "3 min 05 s" and 3725 becomes "1 h 02 min". Any seconds beyond the minute are
    // dropped.
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(seconds));
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld h %02lld min", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60));
    return text;
}

std::string ByteSize(uint64_t bytes) {
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double size = static_cast<double>(bytes);
    size_t unit = 0;
    // Units stop at TB, so 2048 TB shows as "2048.0 TB". For example, 1536 gives "1.5 KB", and
    // 1023 stays "1023 bytes" with no decimals.
    while (size >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
        size /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.1f %s", size, units[unit]);
    return text;
}

}  // namespace vx
