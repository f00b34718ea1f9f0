#pragma once
// Whole numbers held at the ends of a field's range rather than wrapped: the
// feed and the bridge send any value, and sums of two of them need not fit.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace lv {

// A 64-bit value held at the ends of the 32-bit range.
constexpr int32_t Held32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace lv
