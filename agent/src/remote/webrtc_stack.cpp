#include "remote/webrtc_stack.hpp"

#include <mutex>

namespace quorbit {

namespace {

constexpr const char* kStunServers[] = {"stun:stun.l.google.com:19302", "stun:stun1.l.google.com:19302"};

}  // namespace

void startWebRTCStack() {
    static std::once_flag started;
    std::call_once(started, [] {
        rtc::InitLogger(rtc::LogLevel::None);
        rtc::Preload();
    });
}

Result<std::vector<rtc::IceServer>> iceServersFromEnvironment(const EnvironmentLookup& environment) {
    std::vector<rtc::IceServer> servers;
    for (const char* url : kStunServers) servers.emplace_back(url);
    std::string turnURL = environment("TURN_URL");
    if (turnURL.empty()) return servers;
    auto turn = guarded([&] { return rtc::IceServer(turnURL); });
    if (!turn) return fail("TURN_URL: {}", turn.error().message);
    turn->username = environment("TURN_USERNAME");
    turn->password = environment("TURN_PASSWORD");
    servers.push_back(std::move(*turn));
    return servers;
}

Result<std::string> answerOffer(rtc::PeerConnection& pc, const std::string& offerSDP) {
    auto remote = guarded([&] { pc.setRemoteDescription(rtc::Description(offerSDP, rtc::Description::Type::Offer)); });
    if (!remote) return wrap("set remote description", remote.error());
    auto local = guarded([&] {
        pc.setLocalDescription(rtc::Description::Type::Answer);
        return pc.localDescription();
    });
    if (!local) return wrap("create answer", local.error());
    if (!*local) return fail("create answer: no local description");
    return std::string(**local);
}

Status addRemoteCandidate(rtc::PeerConnection& pc, const IceCandidateInit& init) {
    return guarded([&] { pc.addRemoteCandidate(rtc::Candidate(init.candidate, init.sdpMid)); });
}

IceCandidateInit candidateInit(const rtc::Candidate& candidate, const std::string& usernameFragment) {
    return {.candidate = candidate.candidate(), .sdpMid = candidate.mid(), .sdpMLineIndex = 0,
            .usernameFragment = usernameFragment};
}

}  // namespace quorbit
