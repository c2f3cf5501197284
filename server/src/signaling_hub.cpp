#include "signaling_hub.hpp"

#include <algorithm>

#include <boost/json.hpp>

#include "core/log.hpp"
#include "secrets.hpp"

namespace quorbit::server {

namespace {
constexpr size_t kMaxRememberedCodes = 100000;

bool isCode(const std::string& text) {
    return text.size() == 6 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}
}  // namespace

std::string SignalingHub::registered(const std::string& code) {
    return boost::json::serialize(boost::json::object{{"type", "registered"}, {"pairing_code", code}});
}

void SignalingHub::issueCode(const std::string& deviceId, Online& device, const std::string& wanted) {
    auto remembered = lastCodes_.find(deviceId);
    bool keep = isCode(wanted) && remembered != lastCodes_.end() && remembered->second.first == wanted &&
                failures_ - remembered->second.second < rotationFailures_ && !codes_.contains(wanted);
    if (keep) {
        device.code = wanted;
        device.codeIssuedAt = remembered->second.second;
    } else {
        do device.code = randomPairingCode();
        while (codes_.contains(device.code));
        device.codeIssuedAt = failures_;
    }
    codes_[device.code] = deviceId;
    if (issued_.size() > 2 * devices_.size() + 1024) {  // churn without failures: drop what no longer counts
        std::erase_if(issued_, [this](const auto& entry) {
            auto found = devices_.find(entry.second);
            return found == devices_.end() || found->second.codeIssuedAt != entry.first;
        });
    }
    issued_.emplace_back(device.codeIssuedAt, deviceId);
    if (lastCodes_.size() >= kMaxRememberedCodes) lastCodes_.clear();
    lastCodes_[deviceId] = {device.code, device.codeIssuedAt};
    device.peer->send(registered(device.code));
}

void SignalingHub::deviceOnline(const DeviceInfo& info, std::shared_ptr<SignalingPeer> peer) {
    std::lock_guard lock(mu_);
    auto [entry, fresh] = devices_.try_emplace(info.id);
    Online& device = entry->second;
    std::string wanted = info.presentedCode;
    if (!fresh) {
        logf("[SIGNALING] device {} connected again: the older connection is closed", info.id);
        device.peer->close("replaced by a newer connection");
        codes_.erase(device.code);
        if (device.phone) device.phone->close("the device reconnected");
        device.phone.reset();
        device.phoneName.clear();
    }
    device.peer = std::move(peer);
    device.accountId = info.accountId;
    byAccount_[info.accountId].insert(info.id);
    issueCode(info.id, device, wanted);
    logf("[SIGNALING] device {} online", info.id);
}

void SignalingHub::deviceOffline(const std::string& deviceId, const SignalingPeer* peer) {
    std::lock_guard lock(mu_);
    auto found = devices_.find(deviceId);
    if (found == devices_.end() || found->second.peer.get() != peer) return;
    Online& device = found->second;
    codes_.erase(device.code);
    if (device.phone) device.phone->close("the device went offline");
    auto& owned = byAccount_[device.accountId];
    owned.erase(deviceId);
    if (owned.empty()) byAccount_.erase(device.accountId);
    devices_.erase(found);
    logf("[SIGNALING] device {} offline", deviceId);
}

void SignalingHub::fromDevice(const std::string& deviceId, const SignalingPeer* peer, std::string record) {
    std::lock_guard lock(mu_);
    auto found = devices_.find(deviceId);
    if (found == devices_.end() || found->second.peer.get() != peer || !found->second.phone) return;
    found->second.phone->send(std::move(record));
}

std::optional<std::string> SignalingHub::deviceWithCode(const std::string& code) {
    std::lock_guard lock(mu_);
    auto found = codes_.find(code);
    if (found == codes_.end()) return std::nullopt;
    return found->second;
}

bool SignalingHub::ownsOnline(const std::string& deviceId, const std::string& accountId) {
    std::lock_guard lock(mu_);
    auto found = devices_.find(deviceId);
    return found != devices_.end() && found->second.accountId == accountId;
}

void SignalingHub::codeFailed() {
    std::lock_guard lock(mu_);
    ++failures_;
    while (!issued_.empty() && failures_ - issued_.front().first >= rotationFailures_) {
        auto [issuedAt, deviceId] = issued_.front();
        issued_.pop_front();
        auto found = devices_.find(deviceId);
        if (found == devices_.end() || found->second.codeIssuedAt != issuedAt) continue;  // gone or already new
        codes_.erase(found->second.code);
        lastCodes_.erase(deviceId);
        issueCode(deviceId, found->second, {});
        logf("[SIGNALING] device {} got a new pairing code after {} failed attempts", deviceId, rotationFailures_);
    }
}

bool SignalingHub::phoneOnline(const std::string& deviceId, const std::string& code, std::string phoneName,
                               std::shared_ptr<SignalingPeer> peer) {
    std::lock_guard lock(mu_);
    auto found = devices_.find(deviceId);
    if (found == devices_.end() || (!code.empty() && found->second.code != code)) return false;
    Online& device = found->second;
    if (device.phone) device.phone->close("another phone connected to this device");
    device.phone = std::move(peer);
    device.phoneName = std::move(phoneName);
    logf("[SIGNALING] a phone reached device {}", deviceId);
    return true;
}

void SignalingHub::phoneOffline(const std::string& deviceId, const SignalingPeer* peer) {
    std::lock_guard lock(mu_);
    auto found = devices_.find(deviceId);
    if (found == devices_.end() || found->second.phone.get() != peer) return;
    found->second.phone.reset();
    found->second.phoneName.clear();
}

void SignalingHub::fromPhone(const std::string& deviceId, const SignalingPeer* peer, std::string record) {
    std::lock_guard lock(mu_);
    auto found = devices_.find(deviceId);
    if (found == devices_.end() || found->second.phone.get() != peer) return;
    found->second.peer->send(std::move(record));
}

std::map<std::string, SignalingHub::Presence> SignalingHub::presenceOf(const std::string& accountId) {
    std::lock_guard lock(mu_);
    std::map<std::string, Presence> presence;
    auto owned = byAccount_.find(accountId);
    if (owned == byAccount_.end()) return presence;
    for (const auto& id : owned->second) presence[id] = {devices_.at(id).phoneName};
    return presence;
}

std::size_t SignalingHub::onlineDevices() {
    std::lock_guard lock(mu_);
    return devices_.size();
}

}  // namespace quorbit::server
