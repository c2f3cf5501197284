#pragma once
// The screen video's WebRTC connection: the agent offers one send-only VP8 track; RTCP sender
// reports, retransmission on NACK, key frames on PLI and the receiver's REMB estimate ride along.
#include "video/video_peer.hpp"

namespace quorbit {

Result<std::unique_ptr<VideoPeer>> makeScreenVideoPeer(VideoPeerEvents events);

}  // namespace quorbit
