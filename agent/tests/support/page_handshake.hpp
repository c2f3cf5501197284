#pragma once
// The browser page's side of pairing, for test and benchmark clients: its first message, then
// from the agent's answer its confirmation and the keys of the sealed frames that follow.
#include <optional>
#include <string>

#include "lan/page_pairing.hpp"

namespace quorbit::test {

class PageHandshake {
public:
    explicit PageHandshake(const std::string& code);

    // {"type":"pake","sid":…,"share":…}
    std::string hello() const;

    struct Answer {
        std::string confirm;  // {"type":"pake_confirm","confirm":…}
        std::string toAgent;  // the keys, the page's view
        std::string fromAgent;
        bool agentProved = false;  // the agent's confirmation matched
    };
    // Nothing when the agent's reply is not its pairing answer.
    std::optional<Answer> answer(const std::string& agentReply) const;

private:
    std::string sid_;
    std::string scalar_;
    std::string share_;
};

}  // namespace quorbit::test
