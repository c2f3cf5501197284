#include "remote/vp8_rtp_packetizer.hpp"

#include <algorithm>

namespace quorbit {
namespace {

constexpr std::byte kStartOfFrame{0x10};  // S set, partition 0, no extensions
constexpr std::byte kContinuation{0x00};

}  // namespace

std::vector<rtc::binary> Vp8RtpPacketizer::fragment(rtc::binary frame) {
    std::vector<rtc::binary> payloads;
    const std::size_t room = std::max<std::size_t>(maxFragmentSize_, 2) - 1;
    for (std::size_t at = 0; at < frame.size(); at += room) {
        std::size_t size = std::min(room, frame.size() - at);
        rtc::binary& payload = payloads.emplace_back();
        payload.reserve(size + 1);
        payload.push_back(at == 0 ? kStartOfFrame : kContinuation);
        payload.insert(payload.end(), frame.begin() + static_cast<std::ptrdiff_t>(at),
                       frame.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    return payloads;
}

}  // namespace quorbit
