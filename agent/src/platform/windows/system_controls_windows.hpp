#pragma once
// What the Windows sound concern reports, apart from the system it asks.
#include <cstdint>

namespace quorbit {

// The master volume scalar (0.0 to 1.0) in percent, rounded as the phone has always been told.
std::int64_t volumePercent(float scalar);

}  // namespace quorbit
