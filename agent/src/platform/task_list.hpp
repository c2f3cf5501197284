#pragma once
// How a raw process list becomes the task list the phone sees; shared by every platform.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace quorbit {

struct ProcessSample {
    std::string name;   // executable name; empty when it could not be read
    std::int64_t pid = 0;
    float share = 0;    // percent of physical memory; 0 when it could not be read
};

inline constexpr size_t kMaxTaskRows = 100;

// One row per name holding its largest share (never a sum), shares under 0.01 % and nameless
// processes left out, one decimal, largest first, at most 100 rows.
std::vector<TaskInfo> aggregateTaskList(const std::vector<ProcessSample>& samples);

}  // namespace quorbit
