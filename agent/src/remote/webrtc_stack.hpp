#pragma once
// The WebRTC library's side of the remote road: its one-time start, the peer connection's
// settings, and the offer/answer and candidate calls, with the library's exceptions turned into
// error values.
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include <rtc/rtc.hpp>

#include "core/error.hpp"
#include "remote/signaling_message.hpp"
#include "remote/signaling_url.hpp"

namespace quorbit {

// The library reports every failure as an exception.
template <class F>
auto guarded(F&& call) -> Result<decltype(call())> {
    try {
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            return {};
        } else {
            return call();
        }
    } catch (const std::exception& error) {
        return fail("{}", error.what());
    }
}

// Silences the library's own log (the agent's says what matters) and starts its threads; later
// calls do nothing.
void startWebRTCStack();

// STUN servers always; the TURN server of TURN_URL/TURN_USERNAME/TURN_PASSWORD when set.
Result<std::vector<rtc::IceServer>> iceServersFromEnvironment(const EnvironmentLookup& environment);

// Answers an offer on a connection made with automatic negotiation off: the answer's SDP.
Result<std::string> answerOffer(rtc::PeerConnection& pc, const std::string& offerSDP);

Status addRemoteCandidate(rtc::PeerConnection& pc, const IceCandidateInit& init);

// A local candidate as the phone takes it. A data-channel-only session has one media section.
IceCandidateInit candidateInit(const rtc::Candidate& candidate, const std::string& usernameFragment);

}  // namespace quorbit
