#include "remote/remote_road.hpp"

#include <chrono>
#include <memory>

#include "core/blocking_pool.hpp"
#include "core/delayed_work.hpp"
#include "core/log.hpp"
#include "remote/webrtc_agent.hpp"

namespace quorbit {
namespace {

constexpr auto kRetryDelay = std::chrono::seconds(5);

struct RemoteRoad {
    RemoteRoad(RemoteRoadSettings settings, const SessionFactory& newSession)
        : settings(std::move(settings)), agent(newSession, this->settings.platformName) {}

    const RemoteRoadSettings settings;
    WebRTCAgent agent;
};

void connectSignaling(std::shared_ptr<RemoteRoad> road) {
    runBlocking([road] {
        const auto& settings = road->settings;
        auto ended = road->agent.ConnectToSignaling(settings.signalingURL, settings.deviceID, settings.token);
        logf("Warning: signaling connection failed: {}", ended ? "connection ended" : ended.error().message);
        logf("Will retry signaling in 5 seconds...");
        DelayedWork::after(kRetryDelay, [road] {
            logf("Reconnecting to signaling server...");
            connectSignaling(road);
        });
    });
}

}  // namespace

void startRemoteRoad(RemoteRoadSettings settings, const SessionFactory& newSession) {
    auto road = std::make_shared<RemoteRoad>(std::move(settings), newSession);
    road->agent.warmUp();
    connectSignaling(std::move(road));
}

}  // namespace quorbit
