#include "shared/range_step.h"

#include <cstdint>

namespace {
// Strands change over only while one waits for events, and a caller draws its
// 100 values without waiting, so one process-wide state is enough.
struct RangeStepState {
    double low = 0;
    double high = 0;
    double step = 0;
    std::int32_t counter = 0;
};
RangeStepState state;
}  // namespace

void RangeStepStart(double low, double high) {
    state.low = low;
    state.high = high;
    // 99 intervals: the 100 points include both ends.
    state.step = (high - low) / 99;
    state.counter = 0;
}

double RangeStepNext() {
    ++state.counter;
    if (state.counter == 1) return state.low;
    if (state.counter == 100) return state.high;
    return state.low + state.step * (state.counter - 1);
}
