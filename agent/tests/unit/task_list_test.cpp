#include <gtest/gtest.h>

#include "platform/task_list.hpp"

using namespace quorbit;

namespace {

std::vector<std::string> describe(const std::vector<TaskInfo>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(fmt::format("{}:{}:{}", row.name, row.pid, row.memory));
    return out;
}

}  // namespace

TEST(TaskList, OneRowPerNameWithItsLargestShare) {
    auto rows = aggregateTaskList({
        {"chrome", 10, 2.0f},
        {"bash", 11, 0.3f},
        {"chrome", 12, 5.3f},
        {"chrome", 13, 1.1f},
        {"", 14, 9.0f},           // name unreadable
        {"tiny", 15, 0.004f},     // under 0.01 %
        {"small", 16, 0.05f},     // shown rounded to one decimal
        {"unreadable", 17, 0.0f},
    });
    EXPECT_EQ(describe(rows), (std::vector<std::string>{"chrome:12:5.3", "bash:11:0.3", "small:16:0.1"}));
}

TEST(TaskList, KeepsTheHundredLargest) {
    std::vector<ProcessSample> samples;
    for (int i = 0; i < 150; ++i) samples.push_back({fmt::format("p{}", i), i + 1, 0.1f * static_cast<float>(i + 1)});
    auto rows = aggregateTaskList(samples);
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.front().name, "p149");
    EXPECT_EQ(rows.back().name, "p50");
}
