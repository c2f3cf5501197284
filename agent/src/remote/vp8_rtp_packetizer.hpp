#pragma once
// VP8 in RTP (RFC 7741): a frame cut into payloads that each fit a packet, every payload led by
// the one-byte descriptor whose S bit marks the frame's first. The library packetizes the rest
// (headers, sequence numbers, the marker on the last).
#include <rtc/rtc.hpp>

namespace quorbit {

class Vp8RtpPacketizer final : public rtc::RtpPacketizer {
public:
    explicit Vp8RtpPacketizer(std::shared_ptr<rtc::RtpPacketizationConfig> config,
                              std::size_t maxFragmentSize = DefaultMaxFragmentSize)
        : RtpPacketizer(std::move(config)), maxFragmentSize_(maxFragmentSize) {}

    std::vector<rtc::binary> fragment(rtc::binary frame) override;

private:
    std::size_t maxFragmentSize_;
};

}  // namespace quorbit
