#pragma once
#include <ctime>

namespace quorbit {

// The local calendar time of a moment; safe on any thread, on every platform.
std::tm localCalendar(std::time_t time);

}  // namespace quorbit
