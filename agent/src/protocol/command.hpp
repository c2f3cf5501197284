#pragma once
// A command: its type, the small request it reads from the message and the work it does. Each
// file of commands/ lists the entries of one feature; command_table.cpp gathers the features.
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "platform/platform.hpp"
#include "protocol/request.hpp"
#include "terminal/pty_manager.hpp"

namespace quorbit {

// What one feature keeps for one phone between its commands (a mirror running, uploads being
// collected). Each feature declares its own, out of everyone else's sight.
class FeatureState {
public:
    virtual ~FeatureState() = default;
    // No road leads to the phone any more; the phone may come back.
    virtual void phoneGone() {}
};

// What the commands of one connection reach: the process-wide platform and terminal registry, the
// connection's send function, and what its features keep between messages.
struct CommandContext {
    CommandContext(Platform& platform, PTYManager& ptyManager, SendFunc send)
        : platform(platform), ptyManager(ptyManager), send(std::move(send)) {}

    Platform& platform;
    PTYManager& ptyManager;
    SendFunc send;

    void respond(const JsonMap& reply) const;
    // The reply {type: "error", data: the error's text}.
    void respondError(const Error& error) const;

    // The feature's state for this phone, made on first use. Commands of one phone run one at a
    // time, so no lock guards it.
    template <class State>
        requires std::derived_from<State, FeatureState>
    State& state() {
        auto& slot = states_[std::type_index(typeid(State))];
        if (!slot) slot = std::make_unique<State>();
        return static_cast<State&>(*slot);
    }
    void phoneGone();

    // Binary messages from now on go to `taker` (none: they are refused), until it is replaced.
    using BytesTaker = std::function<void(CommandContext&, std::string&& bytes)>;
    void expectBytes(BytesTaker taker) { bytesTaker_ = std::move(taker); }
    void takeBytes(std::string&& bytes);

private:
    std::map<std::type_index, std::unique_ptr<FeatureState>> states_;
    BytesTaker bytesTaker_;
};

// Whether a command may block (a file, a child process, a wait for the phone). One that never
// does may run on the network thread that read it, when nothing of its phone waits ahead of it.
enum class Blocks { Maybe, Never };

struct CommandEntry {
    // `Request` lists its fields in `void fields(RequestFields&)`; `run` gets it decoded, as a
    // const reference or, to keep what it holds without a copy, as an rvalue.
    template <class Argument, class Request = std::remove_cvref_t<Argument>>
    CommandEntry(std::string_view type, void (*run)(CommandContext&, Argument), Blocks blocks = Blocks::Maybe)
        : type(type),
          blocks(blocks),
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
    Blocks blocks;
    Status (*declare)(MessageSchema& schema);  // adds the request's keys and their JSON types
    std::function<void(CommandContext&, DecodedMessage&)> run;
};

using CommandList = std::vector<CommandEntry>;

}  // namespace quorbit
