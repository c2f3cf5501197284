#pragma once
// The record exchanged with the signaling server, one per WebSocket text message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorbit {

struct SessionDescription {
    std::string type;  // "offer" or "answer"
    std::string sdp;
};

struct IceCandidateInit {
    std::string candidate;
    std::string sdpMid;
    std::int64_t sdpMLineIndex = 0;
    std::string usernameFragment;
};

struct SignalingMessage {
    std::string type;
    std::optional<SessionDescription> sdp;
    std::optional<IceCandidateInit> candidate;
    std::string deviceID;     // never filled by the agent: its id travels in the URL
    std::string pairingCode;  // "registered": the code the server assigned
};

// One JSON object; unknown keys are ignored, null leaves a field absent, a wrong type fails.
Result<SignalingMessage> decodeSignalingMessage(std::string_view text);
// Keys in record order; absent objects and empty ids are left out.
std::string encodeSignalingMessage(const SignalingMessage& message);

}  // namespace quorbit
