#pragma once
// A command: its type, the small request it reads from the message and the work it does. Each
// file of commands/ lists the entries of one feature; command_table.cpp gathers the features.
#include <functional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "platform/platform.hpp"
#include "protocol/commands/mirror.hpp"
#include "protocol/pending_uploads.hpp"
#include "protocol/request.hpp"
#include "terminal/pty_manager.hpp"

namespace quorbit {

// What the commands of one connection reach: the process-wide platform and terminal registry, the
// connection's send function, and what its commands keep between messages.
struct CommandContext {
    Platform& platform;
    PTYManager& ptyManager;
    SendFunc send;
    ScreenMirror mirror;
    PendingUploads uploads;

    void respond(const JsonMap& reply) const;
    // The reply {type: "error", data: the error's text}.
    void respondError(const Error& error) const;
};

struct CommandEntry {
    // `Request` lists its fields in `void fields(RequestFields&)`; `run` gets it decoded, as a
    // const reference or, to keep what it holds without a copy, as an rvalue.
    template <class Argument, class Request = std::remove_cvref_t<Argument>>
    CommandEntry(std::string_view type, void (*run)(CommandContext&, Argument))
        : type(type),
          declare([](MessageSchema& schema) {
              Request request;
              RequestFields fields;
              request.fields(fields);
              for (const auto& field : fields.fields())
                  if (auto added = schema.add(field.key, field.type); !added) return added;
              return ok;
          }),
          run([run](CommandContext& context, DecodedMessage& message) {
              run(context, decodeRequest<Request>(message));
          }) {}

    std::string_view type;
    Status (*declare)(MessageSchema& schema);  // adds the request's keys and their JSON types
    std::function<void(CommandContext&, DecodedMessage&)> run;
};

using CommandList = std::vector<CommandEntry>;

}  // namespace quorbit
