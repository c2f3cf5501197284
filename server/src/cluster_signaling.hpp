#pragma once
// The hub of one node among many. Each device's record in Redis names the node that holds its
// socket (with a time to live the node keeps refreshing) and its pairing code holds a key of its own
// (taken with a compare, so codes stay unique across nodes). A phone on another node reaches the
// device through the owner's channel: its offer and candidates go there, the answer and the
// device's candidates come back on the phone node's channel. Delivery is at most once, so every
// wait has an end: a record that finds no owner, or an offer left unanswered, closes the phone with
// the reason.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "bus.hpp"
#include "signaling.hpp"

namespace quorbit::server {

struct ClusterSettings {
    std::string nodeId;                                 // unique per run: a node restarted is a new node
    std::chrono::milliseconds ownerTtl{15000};          // a stopped node's devices are free after this
    std::chrono::milliseconds refreshEvery{5000};
    std::chrono::milliseconds answerTimeout{10000};
    unsigned rotationFailures = 1000;
};

class ClusterSignaling final : public Signaling {
public:
    ClusterSignaling(SignalingHub& hub, RedisAddress address, ClusterSettings settings);
    ~ClusterSignaling() override;

    Status start();
    void stop();
    Bus& bus() { return bus_; }
    // The hub's change hook: the device's record in Redis follows the hub.
    void deviceChanged(const std::string& deviceId, bool connected);

    void deviceOnline(const DeviceInfo& info, std::shared_ptr<SignalingPeer> peer) override;
    void deviceOffline(const std::string& deviceId, const SignalingPeer* peer) override;
    void fromDevice(const std::string& deviceId, const SignalingPeer* peer, std::string record) override;
    Result<std::optional<std::string>> deviceWithCode(const std::string& code) override;
    Result<bool> ownsOnline(const std::string& deviceId, const std::string& accountId) override;
    void codeFailed() override;
    Result<std::map<std::string, SignalingHub::Presence>> presenceOf(
        const std::string& accountId, const std::vector<std::string>& deviceIds) override;
    void phoneOnline(const std::string& deviceId, const std::string& code, std::string phoneName,
                     std::shared_ptr<SignalingPeer> peer) override;
    void phoneOffline(const std::string& deviceId, const SignalingPeer* peer) override;
    void fromPhone(const std::string& deviceId, const SignalingPeer* peer, std::string record) override;

private:
    class RemotePhone;
    struct PhoneLink {
        std::shared_ptr<SignalingPeer> peer;
        std::string deviceId;
        std::string node;  // the owner, once found; this node's id when the device is here
        std::optional<std::chrono::steady_clock::time_point> answerDue;
    };
    using RemoteKey = std::pair<std::string, std::uint64_t>;  // the phone's node and its number there

    void onMessage(const std::string& payload);
    void tick(RedisLink& link);
    void sync(RedisLink& link, const std::vector<std::string>& deviceIds, bool claim);
    // Refreshes the records of `ids` in [start, end), one batch per job: each next batch is queued
    // behind whatever routing came in meanwhile.
    void refresh(std::shared_ptr<const std::vector<std::string>> ids, size_t start, size_t end);
    void endPhone(std::uint64_t phoneId, const std::string& reason);
    // Queues `payload` for `node`'s channel on the routing connection. With a phone's number, the
    // phone ends when no node receives it.
    void send(const std::string& node, std::string payload, std::uint64_t phoneId);
    // The same from a job of the routing connection: sent with the other jobs of its batch, in one
    // round trip.
    void publish(RedisLink* link, const std::string& node, const std::string& payload, std::uint64_t phoneId);
    void forgetRemote(const RemoteKey& key);

    SignalingHub& hub_;
    ClusterSettings settings_;
    std::string channel_;
    Bus bus_;
    // Used by the bus's command thread only.
    std::unordered_map<std::string, std::string> writtenCodes_;
    std::chrono::steady_clock::time_point nextRefresh_{};
    // This round's devices and how many of them were refreshed (the command thread's only).
    std::shared_ptr<const std::vector<std::string>> refreshing_;
    size_t refreshed_ = 0;
    std::int64_t failuresSeen_ = -1;

    std::mutex mu_;  // never held while calling the hub
    std::uint64_t nextPhone_ = 0;
    std::unordered_map<std::uint64_t, PhoneLink> phones_;           // this node's phones
    std::unordered_map<const SignalingPeer*, std::uint64_t> phoneIds_;
    std::map<RemoteKey, std::shared_ptr<RemotePhone>> remotePhones_;  // other nodes' phones of devices here
};

}  // namespace quorbit::server
