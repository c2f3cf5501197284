#pragma once
// The WebRTC side of a screen video session, behind an interface so the commands need not know
// the library: the remote road's code provides it (provideVideoPeers at start-up); an agent built
// without it answers that video is not available.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/error.hpp"

namespace quorbit {

// Called from the library's threads; each must return quickly.
struct VideoPeerEvents {
    std::function<void(std::string sdp)> offer;  // the local offer with every candidate in it
    std::function<void()> open;                  // media may flow
    std::function<void()> keyFrameWanted;        // the receiver lost a picture it cannot mend
    std::function<void(unsigned kbps)> bitrate;  // what the receiver estimates it can take
    std::function<void(std::string why)> ended;  // failed or closed; no more events follow
};

class VideoPeer {
public:
    virtual ~VideoPeer() = default;  // closes the connection
    virtual Status acceptAnswer(const std::string& sdp) = 0;
    // One encoded frame; false when the track is not open. Any thread.
    virtual bool send(std::span<const std::uint8_t> frame, std::chrono::milliseconds timestamp) = 0;
};

using VideoPeerMaker = std::function<Result<std::unique_ptr<VideoPeer>>(VideoPeerEvents events)>;

void provideVideoPeers(VideoPeerMaker maker);
Result<std::unique_ptr<VideoPeer>> makeVideoPeer(VideoPeerEvents events);

}  // namespace quorbit
