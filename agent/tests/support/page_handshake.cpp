#include "page_handshake.hpp"

#include "core/base64.hpp"
#include "core/json.hpp"
#include "core/json_reader.hpp"
#include "core/random.hpp"
#include "lan/cpace.hpp"

namespace quorbit::test {

using namespace page_pairing;

PageHandshake::PageHandshake(const std::string& code)
    : sid_(*secureRandomBytes(kSessionIdSize)), scalar_(cpace::randomScalar()) {
    share_ = *cpace::scalarMult(scalar_, cpace::generator(code, kChannel, sid_));
}

std::string PageHandshake::hello() const {
    return encodeJson(JsonMap{{"sid", encodeBase64(sid_)}, {"share", encodeBase64(share_)}, {"type", "pake"}});
}

std::optional<PageHandshake::Answer> PageHandshake::answer(const std::string& agentReply) const {
    auto members = readJsonObject(agentReply);
    if (!members) return std::nullopt;
    std::string type, share, confirm;
    if (!JsonFieldBinder().text("type", type).text("share", share).text("confirm", confirm).bind(*members) ||
        type != "pake")
        return std::nullopt;
    auto agentShare = decodeBase64(share);
    auto agentConfirm = decodeBase64(confirm);
    if (!agentShare || !agentConfirm) return std::nullopt;
    auto k = cpace::scalarMult(scalar_, *agentShare);
    if (!k) return std::nullopt;
    std::string isk = cpace::intermediateKey(sid_, *k, cpace::transcript(share_, kPageRole, *agentShare, kAgentRole));
    Answer answer;
    answer.confirm = encodeJson(
        JsonMap{{"confirm", encodeBase64(confirmation(sid_, isk, share_, kPageRole))}, {"type", "pake_confirm"}});
    answer.toAgent = directionKey(sid_, isk, kPageToAgent);
    answer.fromAgent = directionKey(sid_, isk, kAgentToPage);
    answer.agentProved = *agentConfirm == confirmation(sid_, isk, *agentShare, kAgentRole);
    return answer;
}

}  // namespace quorbit::test
