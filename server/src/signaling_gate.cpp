#include "signaling_gate.hpp"

#include <algorithm>

#include <boost/json.hpp>

#include "core/log.hpp"
#include "signaling_message.hpp"

namespace quorbit::server {

namespace json = boost::json;

namespace {

constexpr size_t kMaxDeviceId = 64;
constexpr size_t kMaxName = 64;

bool validDeviceId(const std::string& id) {
    return !id.empty() && id.size() <= kMaxDeviceId && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

// A name to show: printable, cut to a bound, never empty.
std::string displayName(const std::string& raw, std::string_view fallback) {
    std::string name;
    for (char c : raw) {
        if (name.size() >= kMaxName) break;
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
    }
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();  // cut UTF-8
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
    return name.empty() ? std::string(fallback) : name;
}

std::string field(const std::map<std::string, std::string>& query, const char* key) {
    auto found = query.find(key);
    return found == query.end() ? std::string() : found->second;
}

Admission refuse(const Request& request, int status, std::string_view code, std::string_view message) {
    return {errorResponse(request, status, code, message), {}};
}

void relayFrom(SignalingPeer& peer, std::span<const std::string_view> allowed,
               std::function<void(std::string)> deliver, bool answerErrors) {
    peer.onMessage = [&peer, allowed, deliver = std::move(deliver), answerErrors](std::string text) {
        auto record = relayableSignal(text, allowed);
        if (record) return deliver(std::move(*record));
        if (answerErrors)
            peer.send(json::serialize(json::object{{"type", "error"}, {"error", record.error().message}}));
    };
}

Admission admitDevice(Services& services, const Request& request, const std::map<std::string, std::string>& query,
                      const TokenClaims& claims) {
    DeviceInfo info{field(query, "device_id"), claims.accountId, displayName(field(query, "name"), "Desktop"),
                    displayName(field(query, "platform"), "unknown"), field(query, "pairing_code")};
    auto claimed = services.store.claimDevice(info.accountId, {info.id, info.name, info.platform, unixNow()});
    if (!claimed) {
        logf("[SIGNALING] {}", claimed.error().message);
        return refuse(request, 500, "unexpected_failure", "The service failed. Please try again.");
    }
    if (!*claimed) {
        logf("[SIGNALING] device {} refused: it belongs to another account", info.id);
        return refuse(request, 403, "device_owned_elsewhere", "This device id belongs to another account.");
    }
    return {std::nullopt, [&hub = services.hub, info](std::shared_ptr<SignalingPeer> peer) {
                SignalingPeer* self = peer.get();
                relayFrom(*peer, kFromDevice,
                          [&hub, id = info.id, self](std::string record) { hub.fromDevice(id, self, std::move(record)); },
                          false);
                peer->onClose = [&hub, id = info.id, self] { hub.deviceOffline(id, self); };
                hub.deviceOnline(info, std::move(peer));
            }};
}

// A phone joins `deviceId`; `code` is empty when its account decided.
Admission admitPhone(Services& services, const std::string& deviceId, const std::string& code, std::string name,
                     const std::string& turnUser) {
    auto hello = json::serialize(json::object{
        {"type", "ready"}, {"device_id", deviceId}, {"ice_servers", services.iceServers.forSession(turnUser, unixNow())}});
    return {std::nullopt, [&hub = services.hub, deviceId, code, name = std::move(name),
                           hello = std::move(hello)](std::shared_ptr<SignalingPeer> peer) {
                SignalingPeer* self = peer.get();
                relayFrom(*peer, kFromPhone,
                          [&hub, deviceId, self](std::string record) { hub.fromPhone(deviceId, self, std::move(record)); },
                          true);
                peer->onClose = [&hub, deviceId, self] { hub.phoneOffline(deviceId, self); };
                peer->send(hello);
                if (!hub.phoneOnline(deviceId, code, name, peer)) peer->close("the device is not online");
            }};
}

Admission admitPhoneByCode(Services& services, const Request& request, const Client& client, std::string code,
                           std::string name) {
    std::transform(code.begin(), code.end(), code.begin(), [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); });
    bool wellFormed = code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) {
                          return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
                      });
    auto now = FailureLimiter::Clock::now();
    if (auto wait = services.codeFailures.wait(client.sender, now); wait.count() > 0) {
        auto refusal = refuse(request, 429, "too_many_attempts", "Too many wrong codes. Try again later.");
        refusal.refusal->set(http::field::retry_after, std::to_string(wait.count()));
        return refusal;
    }
    if (!services.codeBudget.take(now)) {
        auto refusal = refuse(request, 429, "busy", "Too many pairing attempts right now. Try again in a moment.");
        refusal.refusal->set(http::field::retry_after, "1");
        return refusal;
    }
    auto deviceId = wellFormed ? services.hub.deviceWithCode(code) : std::nullopt;
    if (!deviceId) {
        services.codeFailures.recordFailure(client.sender, now);
        services.hub.codeFailed();
        logf("[SIGNALING] a wrong pairing code from {}", client.sender);
        return refuse(request, 403, "unknown_code", "No device has this code.");
    }
    services.codeFailures.recordSuccess(client.sender);
    return admitPhone(services, *deviceId, code, std::move(name), "code-" + *deviceId);
}

}  // namespace

bool isSignalingPath(std::string_view path) { return path == "/ws/device" || path == "/ws/phone"; }

void admitSignaling(Services& services, const Request& request, const Client& client,
                    std::function<void(Admission)> done) {
    auto query = queryOf(request);
    if (!query) return done(refuse(request, 400, "bad_request", "Malformed query."));
    bool device = pathOf(request) == "/ws/device";
    auto code = field(*query, "pairing_code");
    auto phoneName = displayName(field(*query, "name"), "Phone");
    if (!device && !code.empty()) return done(admitPhoneByCode(services, request, client, code, phoneName));

    auto deviceId = field(*query, "device_id");
    auto token = field(*query, "token");
    if (token.empty()) token = bearerToken(request);
    if (!validDeviceId(deviceId)) return done(refuse(request, 400, "bad_device_id", "A device id is needed."));
    if (token.empty()) return done(refuse(request, 401, "no_token", "Sign in first."));
    bool queued = services.work.submit([&services, request, device, deviceId, token, phoneName,
                                        query = std::move(*query), done] {
        auto claims = services.accounts.authenticate(token);
        if (!claims) return done(refuse(request, 401, claims.error().code, claims.error().message));
        if (device) return done(admitDevice(services, request, query, *claims));
        if (!services.hub.ownsOnline(deviceId, claims->accountId))
            return done(refuse(request, 404, "device_not_online", "This device is not online."));
        done(admitPhone(services, deviceId, {}, phoneName, claims->accountId));
    });
    if (!queued) done(refuse(request, 503, "busy", "The server is busy. Try again in a moment."));
}

}  // namespace quorbit::server
