#pragma once
// The WebRTC library's side of the remote road: one data-channel-only factory with its three
// threads, the DTLS certificate, and the few calls the agent makes, each waited for.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <api/peer_connection_interface.h>
#include <rtc_base/rtc_certificate.h>
#include <rtc_base/thread.h>

#include "core/error.hpp"

namespace quorbit {

class WebRTCStack {
public:
    WebRTCStack();
    ~WebRTCStack();

    // Made once and reused by every peer connection; renewed shortly before it expires.
    rtc::scoped_refptr<rtc::RTCCertificate> certificate();

    Result<rtc::scoped_refptr<webrtc::PeerConnectionInterface>> createPeerConnection(
        webrtc::PeerConnectionInterface::IceServers servers, webrtc::PeerConnectionObserver* observer);

private:
    std::unique_ptr<rtc::Thread> network_, worker_, signaling_;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory_;
    std::mutex certificateMu_;
    rtc::scoped_refptr<rtc::RTCCertificate> certificate_;
};

// STUN servers always; the TURN server of TURN_URL/TURN_USERNAME/TURN_PASSWORD when set.
webrtc::PeerConnectionInterface::IceServers iceServersFromEnvironment();

Status setRemoteOffer(webrtc::PeerConnectionInterface& pc, const std::string& sdp);
Result<std::string> createAndSetAnswer(webrtc::PeerConnectionInterface& pc);

}  // namespace quorbit
