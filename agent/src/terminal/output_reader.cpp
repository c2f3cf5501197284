#include "terminal/output_reader.hpp"

#include "terminal/claude_output.hpp"
#include "terminal/utf8_carry.hpp"

namespace quorbit {
namespace {

// Lives as long as the console's output: the console holds it, and it holds the session.
struct OutputReader {
    std::shared_ptr<PTYSession> session;
    Utf8Carry carry;
    MobileCleaner cleaner;
    PromptWindow promptWindow;

    bool take(std::string_view piece) {
        // A closed console is read to its end, unsent: a pseudo-console that cannot write its
        // last output never finishes closing.
        if (!session->IsAlive()) return true;
        std::string text = carry.take(piece);
        if (session->IsClaudeSession) text = cleaner.take(text);
        if (text.empty()) return true;
        session->AppendScrollback(text);
        session->sendOutput(text);
        if (session->IsClaudeSession) {
            std::string prompt = promptWindow.add(text);
            if (!prompt.empty())
                session->send({{"type", "claude_prompt"}, {"session_id", session->SessionID}, {"prompt_text", prompt}});
        }
        return session->roomForOutput();
    }
};

}  // namespace

void startOutputReader(std::shared_ptr<PTYSession> session) {
    auto reader = std::make_shared<OutputReader>();
    reader->session = session;
    // Closed before the phone hears of it, so that a reconnect or a list that follows sees it closed.
    session->StartOutput([reader](std::string_view piece) { return reader->take(piece); },
                         [reader] {
                             PTYSession& ended = *reader->session;
                             ended.Close();
                             ended.send({{"type", "pty_closed"}, {"session_id", ended.SessionID}});
                             ended.Ended();
                         });
}

}  // namespace quorbit
