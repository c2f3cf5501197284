#include "platform/task_list.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include <fmt/format.h>

namespace quorbit {
namespace {

double memoryValue(const TaskInfo& row) { return std::strtod(row.memory.c_str(), nullptr); }

}  // namespace

std::vector<TaskInfo> aggregateTaskList(const std::vector<ProcessSample>& samples) {
    std::vector<TaskInfo> rows;
    std::unordered_map<std::string, size_t> rowByName;
    for (const auto& sample : samples) {
        if (sample.name.empty() || sample.share < 0.01f) continue;
        auto [found, isNew] = rowByName.try_emplace(sample.name, rows.size());
        if (isNew) {
            rows.push_back({sample.name, sample.pid, fmt::format("{:.1f}", sample.share)});
            continue;
        }
        TaskInfo& row = rows[found->second];
        if (memoryValue(row) < sample.share) {
            row.memory = fmt::format("{:.1f}", sample.share);
            row.pid = sample.pid;
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TaskInfo& a, const TaskInfo& b) { return memoryValue(a) > memoryValue(b); });
    if (rows.size() > kMaxTaskRows) rows.resize(kMaxTaskRows);
    return rows;
}

}  // namespace quorbit
