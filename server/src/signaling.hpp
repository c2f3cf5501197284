#pragma once
// Where the signaling gate hands sockets and records: the hub of this process alone, or the hub
// joined to other nodes through the bus. The look-ups that admit a socket may wait briefly on the
// bus, so they run on the work pool; the rest only queue work.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "signaling_hub.hpp"

namespace quorbit::server {

class Signaling {
public:
    virtual ~Signaling() = default;

    virtual void deviceOnline(const DeviceInfo& info, std::shared_ptr<SignalingPeer> peer) = 0;
    virtual void deviceOffline(const std::string& deviceId, const SignalingPeer* peer) = 0;
    virtual void fromDevice(const std::string& deviceId, const SignalingPeer* peer, std::string record) = 0;

    virtual Result<std::optional<std::string>> deviceWithCode(const std::string& code) = 0;
    virtual Result<bool> ownsOnline(const std::string& deviceId, const std::string& accountId) = 0;
    virtual void codeFailed() = 0;
    // The online ones among an account's devices.
    virtual Result<std::map<std::string, SignalingHub::Presence>> presenceOf(
        const std::string& accountId, const std::vector<std::string>& deviceIds) = 0;

    // Joins the phone to the device; a device that cannot be reached closes the phone with the reason.
    virtual void phoneOnline(const std::string& deviceId, const std::string& code, std::string phoneName,
                             std::shared_ptr<SignalingPeer> peer) = 0;
    virtual void phoneOffline(const std::string& deviceId, const SignalingPeer* peer) = 0;
    virtual void fromPhone(const std::string& deviceId, const SignalingPeer* peer, std::string record) = 0;
};

// The embedded single node: every socket is in this process.
class LocalSignaling final : public Signaling {
public:
    explicit LocalSignaling(SignalingHub& hub) : hub_(hub) {}

    void deviceOnline(const DeviceInfo& info, std::shared_ptr<SignalingPeer> peer) override {
        hub_.deviceOnline(info, std::move(peer));
    }
    void deviceOffline(const std::string& deviceId, const SignalingPeer* peer) override {
        hub_.deviceOffline(deviceId, peer);
    }
    void fromDevice(const std::string& deviceId, const SignalingPeer* peer, std::string record) override {
        hub_.fromDevice(deviceId, peer, std::move(record));
    }
    Result<std::optional<std::string>> deviceWithCode(const std::string& code) override {
        return hub_.deviceWithCode(code);
    }
    Result<bool> ownsOnline(const std::string& deviceId, const std::string& accountId) override {
        return hub_.ownsOnline(deviceId, accountId);
    }
    void codeFailed() override { hub_.codeFailed(); }
    Result<std::map<std::string, SignalingHub::Presence>> presenceOf(const std::string& accountId,
                                                                     const std::vector<std::string>&) override {
        return hub_.presenceOf(accountId);
    }
    void phoneOnline(const std::string& deviceId, const std::string& code, std::string phoneName,
                     std::shared_ptr<SignalingPeer> peer) override {
        if (!hub_.phoneOnline(deviceId, code, std::move(phoneName), peer)) peer->close("the device is not online");
    }
    void phoneOffline(const std::string& deviceId, const SignalingPeer* peer) override {
        hub_.phoneOffline(deviceId, peer);
    }
    void fromPhone(const std::string& deviceId, const SignalingPeer* peer, std::string record) override {
        hub_.fromPhone(deviceId, peer, std::move(record));
    }

private:
    SignalingHub& hub_;
};

}  // namespace quorbit::server
