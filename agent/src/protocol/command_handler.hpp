#pragma once
// One per transport connection: decodes each message, picks the command from the table and runs
// it. It never knows which road it is on; replies leave through the send function it was given.
#include <string_view>

#include "platform/platform.hpp"
#include "protocol/command.hpp"
#include "terminal/pty_manager.hpp"

namespace quorbit {

class CommandHandler {
public:
    CommandHandler(Platform& platform, PTYManager& ptyManager, SendFunc sendFunc);
    CommandHandler(const CommandHandler&) = delete;
    CommandHandler& operator=(const CommandHandler&) = delete;

    void HandleMessage(std::string_view bytes);
    // No road leads to the phone any more: the mirror stops capturing for nobody. Terminal
    // sessions and pending uploads wait for it to come back.
    void phoneGone();

private:
    CommandContext context_;
};

}  // namespace quorbit
