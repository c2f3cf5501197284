#include "remote/webrtc_stack.hpp"

#include <cstdlib>
#include <future>

#include <api/create_peerconnection_factory.h>
#include <api/jsep.h>
#include <api/task_queue/default_task_queue_factory.h>
#include <rtc_base/logging.h>
#include <rtc_base/rtc_certificate_generator.h>
#include <rtc_base/ssl_adapter.h>
#include <rtc_base/time_utils.h>

namespace quorbit {

namespace {

constexpr const char* kStunServers[] = {"stun:stun.l.google.com:19302", "stun:stun1.l.google.com:19302"};
constexpr std::uint64_t kCertificateLifetimeMs = 365ull * 24 * 3600 * 1000;
constexpr std::uint64_t kCertificateRenewalMarginMs = 24ull * 3600 * 1000;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

Error stackError(const webrtc::RTCError& error) { return Error{error.message()}; }

class RemoteDescriptionSet : public webrtc::SetRemoteDescriptionObserverInterface {
public:
    void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override { done.set_value(std::move(error)); }
    std::promise<webrtc::RTCError> done;
};

class LocalDescriptionSet : public webrtc::SetLocalDescriptionObserverInterface {
public:
    void OnSetLocalDescriptionComplete(webrtc::RTCError error) override { done.set_value(std::move(error)); }
    std::promise<webrtc::RTCError> done;
};

class AnswerCreated : public webrtc::CreateSessionDescriptionObserver {
public:
    void OnSuccess(webrtc::SessionDescriptionInterface* description) override {
        done.set_value(std::unique_ptr<webrtc::SessionDescriptionInterface>(description));
    }
    void OnFailure(webrtc::RTCError error) override { done.set_value(std::unexpected(stackError(error))); }
    std::promise<Result<std::unique_ptr<webrtc::SessionDescriptionInterface>>> done;
};

}  // namespace

WebRTCStack::WebRTCStack() {
    rtc::LogMessage::LogToDebug(rtc::LS_NONE);  // the agent's own log says what matters
    rtc::InitializeSSL();
    network_ = rtc::Thread::CreateWithSocketServer();
    worker_ = rtc::Thread::Create();
    signaling_ = rtc::Thread::Create();
    network_->Start();
    worker_->Start();
    signaling_->Start();

    // Data channels only: no audio or video engine.
    webrtc::PeerConnectionFactoryDependencies dependencies;
    dependencies.network_thread = network_.get();
    dependencies.worker_thread = worker_.get();
    dependencies.signaling_thread = signaling_.get();
    dependencies.task_queue_factory = webrtc::CreateDefaultTaskQueueFactory();
    factory_ = webrtc::CreateModularPeerConnectionFactory(std::move(dependencies));
}

WebRTCStack::~WebRTCStack() {
    factory_ = nullptr;
    signaling_->Stop();
    worker_->Stop();
    network_->Stop();
}

rtc::scoped_refptr<rtc::RTCCertificate> WebRTCStack::certificate() {
    std::lock_guard lock(certificateMu_);
    if (!certificate_ || certificate_->HasExpired(rtc::TimeUTCMillis() + kCertificateRenewalMarginMs))
        certificate_ = rtc::RTCCertificateGenerator::GenerateCertificate(rtc::KeyParams::ECDSA(), kCertificateLifetimeMs);
    return certificate_;
}

Result<rtc::scoped_refptr<webrtc::PeerConnectionInterface>> WebRTCStack::createPeerConnection(
    webrtc::PeerConnectionInterface::IceServers servers, webrtc::PeerConnectionObserver* observer) {
    if (!factory_) return fail("WebRTC stack did not start");
    webrtc::PeerConnectionInterface::RTCConfiguration configuration;
    configuration.servers = std::move(servers);
    if (auto warm = certificate()) configuration.certificates.push_back(warm);
    auto created = factory_->CreatePeerConnectionOrError(configuration, webrtc::PeerConnectionDependencies(observer));
    if (!created.ok()) return std::unexpected(stackError(created.error()));
    return created.MoveValue();
}

webrtc::PeerConnectionInterface::IceServers iceServersFromEnvironment() {
    webrtc::PeerConnectionInterface::IceServers servers;
    for (const char* url : kStunServers) {
        webrtc::PeerConnectionInterface::IceServer stun;
        stun.urls = {url};
        servers.push_back(stun);
    }
    if (std::string turnURL = environment("TURN_URL"); !turnURL.empty()) {
        webrtc::PeerConnectionInterface::IceServer turn;
        turn.urls = {turnURL};
        turn.username = environment("TURN_USERNAME");
        turn.password = environment("TURN_PASSWORD");
        servers.push_back(turn);
    }
    return servers;
}

Status setRemoteOffer(webrtc::PeerConnectionInterface& pc, const std::string& sdp) {
    webrtc::SdpParseError parseError;
    auto offer = webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, sdp, &parseError);
    if (!offer) return fail("{}", parseError.description.empty() ? "malformed sdp" : parseError.description);
    auto observer = rtc::make_ref_counted<RemoteDescriptionSet>();
    auto done = observer->done.get_future();
    pc.SetRemoteDescription(std::move(offer), observer);
    if (auto error = done.get(); !error.ok()) return std::unexpected(stackError(error));
    return ok;
}

Result<std::string> createAndSetAnswer(webrtc::PeerConnectionInterface& pc) {
    auto creator = rtc::make_ref_counted<AnswerCreated>();
    auto created = creator->done.get_future();
    pc.CreateAnswer(creator.get(), {});
    auto answer = created.get();
    if (!answer) return wrap("create answer", answer.error());
    std::string sdp;
    (*answer)->ToString(&sdp);

    auto setter = rtc::make_ref_counted<LocalDescriptionSet>();
    auto set = setter->done.get_future();
    pc.SetLocalDescription(std::move(*answer), setter);
    if (auto error = set.get(); !error.ok()) return wrap("set local description", stackError(error));
    return sdp;
}

}  // namespace quorbit
