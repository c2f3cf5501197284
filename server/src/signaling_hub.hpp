#pragma once
// Who is online: each device's signaling socket, its pairing code and the one phone talking to it.
// A second socket of a device replaces the first, and so does a second phone of a device. Codes are
// unique among online devices; every failed code attempt counts against every code issued before
// it, and a code that has drawn `rotationFailures` of them is replaced, so guessing gains nothing
// from remembering which codes were tried.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "signaling_peer.hpp"

namespace quorbit::server {

struct DeviceInfo {
    std::string id, accountId, name, platform;
    std::string presentedCode;  // what the device says it was given last time
};

class SignalingHub {
public:
    explicit SignalingHub(unsigned rotationFailures) : rotationFailures_(rotationFailures) {}

    void deviceOnline(const DeviceInfo& info, std::shared_ptr<SignalingPeer> peer);
    void deviceOffline(const std::string& deviceId, const SignalingPeer* peer);
    void fromDevice(const std::string& deviceId, const SignalingPeer* peer, std::string record);

    std::optional<std::string> deviceWithCode(const std::string& code);
    bool ownsOnline(const std::string& deviceId, const std::string& accountId);
    void codeFailed();

    // Attaches the phone when the device is still online (and, for a code, still has it).
    bool phoneOnline(const std::string& deviceId, const std::string& code, std::string phoneName,
                     std::shared_ptr<SignalingPeer> peer);
    void phoneOffline(const std::string& deviceId, const SignalingPeer* peer);
    void fromPhone(const std::string& deviceId, const SignalingPeer* peer, std::string record);

    struct Presence {
        std::string connectedClient;  // the phone's name, empty when none
    };
    // The online devices of an account.
    std::map<std::string, Presence> presenceOf(const std::string& accountId);
    std::size_t onlineDevices();

private:
    struct Online {
        std::shared_ptr<SignalingPeer> peer;
        std::string accountId, code;
        std::uint64_t codeIssuedAt = 0;  // the failure count when the code was issued
        std::shared_ptr<SignalingPeer> phone;
        std::string phoneName;
    };
    void issueCode(const std::string& deviceId, Online& device, const std::string& wanted);
    static std::string registered(const std::string& code);

    unsigned rotationFailures_;
    std::mutex mu_;
    std::unordered_map<std::string, Online> devices_;
    std::unordered_map<std::string, std::string> codes_;  // code → device id
    std::map<std::string, std::set<std::string>> byAccount_;
    std::uint64_t failures_ = 0;
    std::deque<std::pair<std::uint64_t, std::string>> issued_;  // oldest first
    // The code each recently seen device had, so a reconnecting device keeps the one it shows.
    std::unordered_map<std::string, std::pair<std::string, std::uint64_t>> lastCodes_;
};

}  // namespace quorbit::server
