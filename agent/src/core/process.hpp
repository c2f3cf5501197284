#pragma once
// Runs a child process to its end: the shared runner behind every tool the adapters call.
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
    // Windows: the arguments join the command line as they are, without the usual quoting. For
    // cmd.exe, which reads its command line by rules of its own.
    bool verbatimArgs = false;
};

struct ProcessOutcome {
    std::string output;  // what was collected, untrimmed
    // "exit status N" for a non-zero exit, "signal: killed" for a signal, or why it could not start.
    Status status;
};

ProcessOutcome runProcess(const ProcessSpec& spec);

// The path of an executable found through PATH, or nothing.
std::optional<std::string> findExecutable(const std::string& program);

}  // namespace quorbit
