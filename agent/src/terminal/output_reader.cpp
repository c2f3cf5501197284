#include "terminal/output_reader.hpp"

#include <array>
#include <thread>

#include "core/log.hpp"
#include "terminal/claude_output.hpp"
#include "terminal/utf8_carry.hpp"

namespace quorbit {
namespace {

constexpr size_t kReadSize = 4096;

void readOutput(PTYSession& session) {
    std::array<char, kReadSize> buffer;
    Utf8Carry carry;
    MobileCleaner cleaner;
    PromptWindow promptWindow;
    const std::string& id = session.SessionID;
    while (true) {
        auto count = session.ReadOutput(buffer);
        if (!count) {
            printOut(fmt::format("PTY read error: {}\n", count.error().message));
            break;
        }
        if (*count == 0) break;  // end of stream, or the session was closed
        // A closed console is read to its end, unsent: a pseudo-console that cannot write its
        // last output never finishes closing.
        if (!session.IsAlive()) continue;
        std::string text = carry.take(std::string_view(buffer.data(), *count));
        if (session.IsClaudeSession) text = cleaner.take(text);
        if (text.empty()) continue;
        session.AppendScrollback(text);
        session.sendOutput(text);
        if (session.IsClaudeSession) {
            std::string prompt = promptWindow.add(text);
            if (!prompt.empty())
                session.send({{"type", "claude_prompt"}, {"session_id", id}, {"prompt_text", prompt}});
        }
    }
    // Closed before the phone hears of it, so a reconnect or a list that follows sees it closed;
    // the console goes after, since a pseudo-console may take its time to end.
    session.Close();
    session.send({{"type", "pty_closed"}, {"session_id", id}});
    session.Ended();
}

}  // namespace

void startOutputReader(std::shared_ptr<PTYSession> session) {
    std::thread([session = std::move(session)] { readOutput(*session); }).detach();
}

}  // namespace quorbit
