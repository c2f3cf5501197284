#pragma once
// One per transport connection: decodes each message, picks the command from the table and runs
// it. It never knows which road it is on; replies leave through the send function it was given.
#include <optional>
#include <string_view>

#include "platform/platform.hpp"
#include "protocol/command.hpp"
#include "terminal/pty_manager.hpp"

namespace quorbit {

// A decoded message whose command may block, waiting to run.
struct PendingCommand {
    const CommandEntry* entry;
    DecodedMessage message;
};

class CommandHandler {
public:
    CommandHandler(Platform& platform, PTYManager& ptyManager, SendFunc sendFunc);
    CommandHandler(const CommandHandler&) = delete;
    CommandHandler& operator=(const CommandHandler&) = delete;

    void HandleMessage(std::string_view bytes);
    // A binary message: for the command that expects bytes, else answered with an error.
    void HandleBytes(std::string bytes);
    // Runs the command in `bytes` now when it never blocks, and answers a message that names no
    // command; gives back a command that may block, for run().
    std::optional<PendingCommand> runIfQuick(std::string_view bytes);
    void run(PendingCommand& command);
    // No road leads to the phone any more: each feature lets go of what only served the phone
    // (the mirror stops capturing for nobody). Terminal sessions and uploads wait for it.
    void phoneGone();

private:
    CommandContext context_;
};

}  // namespace quorbit
