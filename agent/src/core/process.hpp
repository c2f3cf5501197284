#pragma once
// Runs a child process to its end: the shared runner behind every tool the adapters call.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace quorbit {

struct ProcessSpec {
    enum class Output {
        Discard,         // standard output and error to the null device
        Stdout,          // standard output collected, standard error discarded
        StdoutAndStderr  // both collected into one text, interleaved as they arrive
    };

    std::string program;  // looked up through PATH unless it names a path
    std::vector<std::string> args;
    std::optional<std::string> input;  // standard input; the null device when absent
    Output output = Output::Stdout;
    std::map<std::string, std::string> environment;  // added to (or replacing) the agent's own
};

struct ProcessOutcome {
    std::string output;  // what was collected, untrimmed
    // "exit status N" for a non-zero exit, "signal: killed" for a signal, or why it could not start.
    Status status;
};

ProcessOutcome runProcess(const ProcessSpec& spec);

// Starts the program in a session of its own and returns its process id at once. Standard input
// is the null device; standard output and error are appended to `logFile` (discarded when it is
// empty or cannot be opened). `onExit` runs on a thread of its own once the program has ended;
// the program is always reaped. `spec.input` and `spec.output` do not apply.
Result<std::int64_t> startDetached(const ProcessSpec& spec, const std::string& logFile = {},
                                   std::function<void()> onExit = {});

// The path of an executable found through PATH, or nothing.
std::optional<std::string> findExecutable(const std::string& program);

}  // namespace quorbit
