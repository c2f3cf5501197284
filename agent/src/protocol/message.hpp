#pragma once
// The command record: one JSON object per message from the phone.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorbit {

struct Message {
    std::string type;
    std::string value;  // the number's text as it arrived
    std::string direction;
    std::int64_t distance = 0;
    std::string text;
    std::string key;
    std::string action;
    std::string command;
    std::string pid;
    std::string sessionID;
    std::string data;
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    std::string title;
    bool enabled = false;
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    std::string path;
    std::int64_t fps = 0;
    std::int64_t quality = 0;
    std::string name;
    std::string platform;
    std::string claudeArgs;
    std::string chunk;
    std::int64_t index = 0;
    std::int64_t total = 0;
};

Result<Message> decodeMessage(std::string_view bytes);

}  // namespace quorbit
