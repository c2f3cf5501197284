#include "cluster_signaling.hpp"

#include <boost/json.hpp>

#include "core/log.hpp"

namespace quorbit::server {

namespace json = boost::json;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kDevicePrefix = "quorbit:device:";  // node \t account \t phone's name
constexpr std::string_view kCodePrefix = "quorbit:code:";      // device id
constexpr std::string_view kChannelPrefix = "quorbit:node:";
constexpr std::string_view kFailuresKey = "quorbit:code-failures";
constexpr auto kLookupTimeout = 1000ms;
constexpr auto kTickEvery = 200ms;
constexpr size_t kSyncBatch = 32;

// KEYS: the device, its code, the code written before. ARGV: node, record, ttl, device id, claim.
// -1: another node holds the device; 0: another device holds the code; 1: written.
const RedisScript kSyncScript{R"(
local owner = redis.call('GET', KEYS[1])
if ARGV[5] ~= '1' and owner and string.sub(owner, 1, #ARGV[1] + 1) ~= ARGV[1] .. '\t' then return -1 end
redis.call('SET', KEYS[1], ARGV[2], 'PX', ARGV[3])
if KEYS[3] ~= KEYS[2] and redis.call('GET', KEYS[3]) == ARGV[4] then redis.call('DEL', KEYS[3]) end
local holder = redis.call('GET', KEYS[2])
if holder and holder ~= ARGV[4] then return 0 end
redis.call('SET', KEYS[2], ARGV[4], 'PX', ARGV[3])
return 1)"};

// KEYS: the device, its code. ARGV: node, device id. Removes only what is still this node's.
const RedisScript kDropScript{R"(
local owner = redis.call('GET', KEYS[1])
if owner and string.sub(owner, 1, #ARGV[1] + 1) == ARGV[1] .. '\t' then redis.call('DEL', KEYS[1]) end
if redis.call('GET', KEYS[2]) == ARGV[2] then redis.call('DEL', KEYS[2]) end
return 1)"};

std::string key(std::string_view prefix, std::string_view id) { return std::string(prefix) + std::string(id); }

struct Owner {
    std::string node, accountId, phoneName;
};

std::optional<Owner> parseOwner(const RedisReply& reply) {
    if (reply.kind != RedisReply::Kind::Text) return std::nullopt;
    auto first = reply.text.find('\t');
    auto second = first == std::string::npos ? first : reply.text.find('\t', first + 1);
    if (second == std::string::npos) return std::nullopt;
    return Owner{reply.text.substr(0, first), reply.text.substr(first + 1, second - first - 1),
                 reply.text.substr(second + 1)};
}

std::string errorRecord(std::string_view message) {
    return json::serialize(json::object{{"type", "error"}, {"error", message}});
}

bool hasType(std::string_view record, std::string_view type) {
    boost::system::error_code ec;
    auto value = json::parse(record, ec);
    if (ec || !value.is_object()) return false;
    const auto* found = value.as_object().if_contains("type");
    return found && found->is_string() && found->get_string() == type;
}

std::string text(const json::object& message, std::string_view field) {
    const auto* found = message.if_contains(field);
    return found && found->is_string() ? std::string(found->get_string()) : std::string();
}

}  // namespace

// A phone held by another node, as the hub here sees it: what the hub sends it goes to that node.
class ClusterSignaling::RemotePhone final : public SignalingPeer {
public:
    RemotePhone(ClusterSignaling& cluster, RemoteKey key) : cluster_(cluster), key_(std::move(key)) {}
    void send(std::string text) override {
        cluster_.send(key_.first, json::serialize(json::object{{"t", "to_phone"}, {"p", key_.second}, {"r", text}}), 0);
    }
    void close(std::string reason) override {
        cluster_.send(key_.first, json::serialize(json::object{{"t", "close"}, {"p", key_.second}, {"why", reason}}), 0);
        cluster_.forgetRemote(key_);
    }

private:
    ClusterSignaling& cluster_;
    RemoteKey key_;
};

ClusterSignaling::ClusterSignaling(SignalingHub& hub, RedisAddress address, ClusterSettings settings)
    : hub_(hub), settings_(std::move(settings)), channel_(key(kChannelPrefix, settings_.nodeId)),
      bus_(std::move(address), channel_, [this](std::string payload) { onMessage(payload); }, kTickEvery,
           [this](RedisLink& link) { tick(link); }) {}

ClusterSignaling::~ClusterSignaling() { stop(); }

Status ClusterSignaling::start() { return bus_.start(); }

void ClusterSignaling::stop() { bus_.stop(); }

void ClusterSignaling::deviceChanged(const std::string& deviceId, bool connected) {
    bus_.post([this, deviceId, connected](RedisLink* link) {
        if (link) sync(*link, {deviceId}, connected);
    });
}

void ClusterSignaling::sync(RedisLink& link, const std::vector<std::string>& deviceIds, bool claim) {
    std::vector<ScriptCall> calls;
    std::vector<std::optional<SignalingHub::Record>> records;
    auto ttl = std::to_string(settings_.ownerTtl.count());
    for (const auto& id : deviceIds) {
        auto record = hub_.record(id);
        const auto& written = writtenCodes_[id];
        if (!record) {
            calls.push_back({&kDropScript, {"2", key(kDevicePrefix, id), key(kCodePrefix, written), settings_.nodeId, id}});
        } else {
            auto value = settings_.nodeId + '\t' + record->accountId + '\t' + record->phoneName;
            calls.push_back({&kSyncScript,
                             {"3", key(kDevicePrefix, id), key(kCodePrefix, record->code),
                              key(kCodePrefix, written.empty() ? record->code : written), settings_.nodeId, value, ttl, id,
                              claim ? "1" : "0"}});
        }
        records.push_back(std::move(record));
    }
    auto replies = link.evaluate(calls);
    if (!replies) {
        logf("[BUS] device records: {}", replies.error().message);
        return;
    }
    for (size_t i = 0; i < deviceIds.size(); ++i) {
        const auto& id = deviceIds[i];
        const auto& reply = (*replies)[i];
        if (!records[i]) {
            writtenCodes_.erase(id);
        } else if (reply.kind != RedisReply::Kind::Integer) {
            logf("[BUS] device record of {}: {}", id, reply.text);
        } else if (reply.integer == -1) {
            hub_.dropDevice(id, "replaced by a newer connection");
        } else if (reply.integer == 0) {
            hub_.renewCode(id);
        } else {
            writtenCodes_[id] = records[i]->code;
        }
    }
}

void ClusterSignaling::tick(RedisLink& link) {
    auto now = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> late;
    {
        std::lock_guard lock(mu_);
        for (const auto& [id, phone] : phones_)
            if (phone.answerDue && *phone.answerDue <= now) late.push_back(id);
    }
    for (auto id : late) endPhone(id, "the device did not answer in time");
    if (now >= nextRefresh_) {
        nextRefresh_ = now + settings_.refreshEvery;
        // Wrong codes tried on any node count here too, so codes rotate everywhere.
        if (auto total = link.command({"GET", std::string(kFailuresKey)}); total) {
            std::int64_t count = total->kind == RedisReply::Kind::Text ? std::atoll(total->text.c_str()) : 0;
            if (failuresSeen_ >= 0)
                for (auto n = std::min<std::int64_t>(count - failuresSeen_, settings_.rotationFailures); n > 0; --n)
                    hub_.codeFailed();
            failuresSeen_ = count;
        }
        refreshing_ = std::make_shared<const std::vector<std::string>>(hub_.onlineIds());
        refreshed_ = 0;
    }
    if (!refreshing_) return;
    // A round is spread over the ticks of half the period, so that Redis and this thread are never
    // busy with records for long at once, and it ends well before the next.
    size_t ticks = std::max<size_t>(1, size_t(settings_.refreshEvery / 2 / kTickEvery));
    size_t end = std::min(refreshing_->size(), refreshed_ + (refreshing_->size() + ticks - 1) / ticks);
    refresh(refreshing_, refreshed_, end);
    refreshed_ = end;
    if (refreshed_ == refreshing_->size()) refreshing_.reset();
}

void ClusterSignaling::refresh(std::shared_ptr<const std::vector<std::string>> ids, size_t start, size_t end) {
    if (start >= end) return;
    // A full queue skips the rest of this slice; the records live three rounds.
    bus_.post([this, ids, start, end](RedisLink* link) {
        if (!link) return;
        auto batchEnd = std::min(end, start + kSyncBatch);
        sync(*link, std::vector<std::string>(ids->begin() + long(start), ids->begin() + long(batchEnd)), false);
        refresh(ids, batchEnd, end);
    });
}

void ClusterSignaling::send(const std::string& node, std::string payload, std::uint64_t phoneId) {
    bool queued = bus_.route([this, node, payload = std::move(payload), phoneId](RedisLink* link) {
        publish(link, node, payload, phoneId);
    });
    if (!queued && phoneId) endPhone(phoneId, "the server is busy");
}

void ClusterSignaling::publish(RedisLink* link, const std::string& node, const std::string& payload,
                               std::uint64_t phoneId) {
    auto delivered = [this, phoneId](Result<RedisReply> reply) {
        if (phoneId && (!reply || reply->integer == 0)) endPhone(phoneId, "the device is not reachable");
    };
    if (!link) return delivered(fail("the bus is not reachable"));
    link->defer({"PUBLISH", key(kChannelPrefix, node), payload}, std::move(delivered));
}

void ClusterSignaling::endPhone(std::uint64_t phoneId, const std::string& reason) {
    PhoneLink link;
    {
        std::lock_guard lock(mu_);
        auto found = phones_.find(phoneId);
        if (found == phones_.end()) return;
        link = std::move(found->second);
        phones_.erase(found);
        phoneIds_.erase(link.peer.get());
    }
    if (!link.node.empty() && link.node != settings_.nodeId)
        send(link.node,
             json::serialize(json::object{{"t", "detach"}, {"d", link.deviceId}, {"n", settings_.nodeId}, {"p", phoneId}}),
             0);
    else hub_.phoneOffline(link.deviceId, link.peer.get());
    link.peer->send(errorRecord(reason));
    link.peer->close(reason);
}

void ClusterSignaling::forgetRemote(const RemoteKey& remote) {
    std::lock_guard lock(mu_);
    remotePhones_.erase(remote);
}

void ClusterSignaling::onMessage(const std::string& payload) {
    boost::system::error_code ec;
    auto value = json::parse(payload, ec);
    if (ec || !value.is_object()) return;
    const auto& message = value.as_object();
    auto type = text(message, "t");
    const auto* number = message.if_contains("p");
    if (!number || !number->is_number()) return;
    std::uint64_t phoneId = number->to_number<std::uint64_t>(ec);
    if (ec) return;

    if (type == "to_phone" || type == "close") {
        auto record = text(message, "r");
        if (type == "close") return endPhone(phoneId, text(message, "why"));
        std::shared_ptr<SignalingPeer> peer;
        {
            std::lock_guard lock(mu_);
            auto found = phones_.find(phoneId);
            if (found == phones_.end()) return;
            peer = found->second.peer;
            if (hasType(record, "answer")) found->second.answerDue.reset();
        }
        return peer->send(std::move(record));
    }

    RemoteKey remote{text(message, "n"), phoneId};
    auto deviceId = text(message, "d");
    std::shared_ptr<RemotePhone> phone;
    if (type == "attach") {
        phone = std::make_shared<RemotePhone>(*this, remote);
        {
            std::lock_guard lock(mu_);
            remotePhones_[remote] = phone;
        }
        if (!hub_.phoneOnline(deviceId, text(message, "c"), text(message, "name"), phone))
            phone->close("the device is not online");
        return;
    }
    {
        std::lock_guard lock(mu_);
        auto found = remotePhones_.find(remote);
        if (found != remotePhones_.end()) phone = found->second;
        if (phone && type == "detach") remotePhones_.erase(found);
    }
    if (type == "detach") {
        if (phone) hub_.phoneOffline(deviceId, phone.get());
    } else if (type == "signal") {
        if (phone) hub_.fromPhone(deviceId, phone.get(), text(message, "r"));
        else send(remote.first, json::serialize(json::object{{"t", "close"}, {"p", phoneId}, {"why", "the device is not online"}}), 0);
    }
}

void ClusterSignaling::deviceOnline(const DeviceInfo& info, std::shared_ptr<SignalingPeer> peer) {
    hub_.deviceOnline(info, std::move(peer));
}

void ClusterSignaling::deviceOffline(const std::string& deviceId, const SignalingPeer* peer) {
    hub_.deviceOffline(deviceId, peer);
}

void ClusterSignaling::fromDevice(const std::string& deviceId, const SignalingPeer* peer, std::string record) {
    hub_.fromDevice(deviceId, peer, std::move(record));
}

Result<std::optional<std::string>> ClusterSignaling::deviceWithCode(const std::string& code) {
    return bus_.call<std::optional<std::string>>(
        [code](RedisLink& link) -> Result<std::optional<std::string>> {
            auto reply = link.command({"GET", key(kCodePrefix, code)});
            if (!reply) return std::unexpected(reply.error());
            if (reply->kind != RedisReply::Kind::Text) return std::nullopt;
            return reply->text;
        },
        kLookupTimeout);
}

Result<bool> ClusterSignaling::ownsOnline(const std::string& deviceId, const std::string& accountId) {
    return bus_.call<bool>(
        [deviceId, accountId](RedisLink& link) -> Result<bool> {
            auto reply = link.command({"GET", key(kDevicePrefix, deviceId)});
            if (!reply) return std::unexpected(reply.error());
            auto owner = parseOwner(*reply);
            return owner && owner->accountId == accountId;
        },
        kLookupTimeout);
}

void ClusterSignaling::codeFailed() {
    bus_.post([](RedisLink* link) {
        if (link) (void)link->command({"INCR", std::string(kFailuresKey)});
    });
}

Result<std::map<std::string, SignalingHub::Presence>> ClusterSignaling::presenceOf(
    const std::string& accountId, const std::vector<std::string>& deviceIds) {
    using Presence = std::map<std::string, SignalingHub::Presence>;
    if (deviceIds.empty()) return Presence{};
    return bus_.call<Presence>(
        [accountId, deviceIds](RedisLink& link) -> Result<Presence> {
            std::vector<std::string> command{"MGET"};
            for (const auto& id : deviceIds) command.push_back(key(kDevicePrefix, id));
            auto reply = link.command(command);
            if (!reply) return std::unexpected(reply.error());
            Presence presence;
            for (size_t i = 0; i < reply->items.size() && i < deviceIds.size(); ++i)
                if (auto owner = parseOwner(reply->items[i]); owner && owner->accountId == accountId)
                    presence[deviceIds[i]] = {owner->phoneName};
            return presence;
        },
        kLookupTimeout);
}

void ClusterSignaling::phoneOnline(const std::string& deviceId, const std::string& code, std::string phoneName,
                                   std::shared_ptr<SignalingPeer> peer) {
    std::uint64_t id;
    {
        std::lock_guard lock(mu_);
        id = ++nextPhone_;
        phones_[id] = {peer, deviceId, {}, std::nullopt};
        phoneIds_[peer.get()] = id;
    }
    bool queued = bus_.route([this, id, deviceId, code, phoneName = std::move(phoneName), peer](RedisLink* link) {
        if (!link) return endPhone(id, "the service cannot reach its other nodes");
        auto reply = link->command({"GET", key(kDevicePrefix, deviceId)});
        auto owner = reply ? parseOwner(*reply) : std::nullopt;
        if (!owner) return endPhone(id, "the device is not online");
        {
            std::lock_guard lock(mu_);
            auto found = phones_.find(id);
            if (found == phones_.end()) return;  // the phone left meanwhile
            found->second.node = owner->node;
        }
        if (owner->node == settings_.nodeId) {
            if (!hub_.phoneOnline(deviceId, code, phoneName, peer)) endPhone(id, "the device is not online");
            return;
        }
        publish(link, owner->node,
                json::serialize(json::object{{"t", "attach"}, {"d", deviceId}, {"c", code}, {"name", phoneName},
                                             {"n", settings_.nodeId}, {"p", id}}),
                id);
    });
    if (!queued) endPhone(id, "the server is busy");
}

void ClusterSignaling::phoneOffline(const std::string& deviceId, const SignalingPeer* peer) {
    std::optional<std::pair<std::uint64_t, PhoneLink>> link;
    {
        std::lock_guard lock(mu_);
        if (auto found = phoneIds_.find(peer); found != phoneIds_.end()) {
            link.emplace(found->second, std::move(phones_.at(found->second)));
            phones_.erase(found->second);
            phoneIds_.erase(found);
        }
    }
    if (!link) return hub_.phoneOffline(deviceId, peer);
    // After whatever the phone sent before it left. The peer is held until then: its address is what
    // the hub compares, and a new phone must not be mistaken for it.
    bool here = link->second.node.empty() || link->second.node == settings_.nodeId;
    bool queued = bus_.route([this, deviceId, here, id = link->first, phone = std::move(link->second)](RedisLink* bus) {
        if (here) return hub_.phoneOffline(deviceId, phone.peer.get());
        publish(bus, phone.node,
                json::serialize(json::object{{"t", "detach"}, {"d", deviceId}, {"n", settings_.nodeId}, {"p", id}}), 0);
    });
    // A device here lets go of it now rather than never; another node's keeps its stand-in until the
    // next phone or its own end.
    if (!queued && here) hub_.phoneOffline(deviceId, peer);
}

void ClusterSignaling::fromPhone(const std::string& deviceId, const SignalingPeer* peer, std::string record) {
    std::uint64_t id;
    {
        std::lock_guard lock(mu_);
        auto found = phoneIds_.find(peer);
        if (found == phoneIds_.end()) return;
        id = found->second;
    }
    bool offer = hasType(record, "offer");
    bool queued = bus_.route([this, id, deviceId, offer, record = std::move(record)](RedisLink* link) mutable {
        std::string node;
        std::shared_ptr<SignalingPeer> peer;
        {
            std::lock_guard lock(mu_);
            auto found = phones_.find(id);
            if (found == phones_.end()) return;
            node = found->second.node;
            peer = found->second.peer;
            if (offer && node != settings_.nodeId)
                found->second.answerDue = std::chrono::steady_clock::now() + settings_.answerTimeout;
        }
        if (node == settings_.nodeId) return hub_.fromPhone(deviceId, peer.get(), std::move(record));
        if (node.empty()) return;
        publish(link, node,
                json::serialize(json::object{{"t", "signal"}, {"d", deviceId}, {"n", settings_.nodeId}, {"p", id},
                                             {"r", record}}),
                id);
    });
    if (!queued) endPhone(id, "the server is busy");
}

}  // namespace quorbit::server
