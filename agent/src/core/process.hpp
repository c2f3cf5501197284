#pragma once
// Runs a child process to its end: the shared runner behind every tool the adapters call.
#include <chrono>
#include <cstddef>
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
    // Windows: the arguments join the command line as they are, without the usual quoting. For
    // cmd.exe, which reads its command line by rules of its own.
    bool verbatimArgs = false;
    // Bounds for command lines from outside (zero: none). When the program runs longer, or prints
    // more, it is killed with every process it started that is still in its process group
    // (Windows: its job), and the output is cut there.
    std::chrono::milliseconds timeLimit{0};
    size_t outputLimit = 0;
};

struct ProcessOutcome {
    std::string output;  // what was collected, untrimmed
    // "exit status N" for a non-zero exit, "signal: killed" for a signal, why it could not start,
    // or which bound stopped it.
    Status status;
};

// A one-shot command line from the phone holds its connection's other commands while it runs: it
// is stopped, with what it started, after this long or this much output.
inline constexpr std::chrono::seconds kCommandLineTimeLimit{60};
inline constexpr size_t kCommandLineOutputLimit = 16 << 20;

// Runs the program until it ends. Output is collected until then: programs it left running in the
// background are not waited for, even when they keep its output open.
ProcessOutcome runProcess(const ProcessSpec& spec);

// Shutdown: stops every program that runProcess still waits for, with what it started (its
// process group; Windows: its job), so that no command line from a phone outlives the agent.
void stopRunningProcesses();

// A program that runProcess waits for, as stopRunningProcesses finds it while this lives: each
// platform's runner says how it is stopped. The stop only signals, never waits, and runs at most once.
class RunningProcess {
public:
    explicit RunningProcess(std::function<void()> stop);
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

private:
    std::uint64_t id_;
};

// Why runProcess stopped a program: "timed out after 60s, stopped" or "output cut at 16 MiB, stopped".
std::string timeLimitText(std::chrono::milliseconds limit);
std::string outputLimitText(size_t limit);

// Starts the program in a session of its own and returns its process id at once. Standard input
// is the null device; standard output and error are appended to `logFile` (discarded when it is
// empty or cannot be opened). `onExit` runs on a thread of its own once the program has ended;
// the program is always reaped. `spec.input` and `spec.output` do not apply.
Result<std::int64_t> startDetached(const ProcessSpec& spec, const std::string& logFile = {},
                                   std::function<void()> onExit = {});

// The path of an executable found through PATH, or nothing.
std::optional<std::string> findExecutable(const std::string& program);

}  // namespace quorbit
