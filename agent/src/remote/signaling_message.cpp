#include "remote/signaling_message.hpp"

#include "core/json.hpp"
#include "core/json_parse.hpp"

namespace quorbit {

namespace {

const Json* member(const JsonMap& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->second.is<std::nullptr_t>()) return nullptr;
    return &found->second;
}

Status readText(const JsonMap& object, std::string_view key, std::string& field) {
    auto value = member(object, key);
    if (!value) return ok;
    if (!value->is<std::string>()) return fail("{} is not a string", key);
    field = value->as<std::string>();
    return ok;
}

Status readIndex(const JsonMap& object, std::string_view key, std::int64_t& field) {
    auto value = member(object, key);
    if (!value) return ok;
    if (!value->is<std::int64_t>()) return fail("{} is not an integer", key);
    field = value->as<std::int64_t>();
    return ok;
}

Result<const JsonMap*> readObject(const JsonMap& object, std::string_view key) {
    auto value = member(object, key);
    if (!value) return nullptr;
    if (!value->is<JsonMap>()) return fail("{} is not an object", key);
    return &value->as<JsonMap>();
}

}  // namespace

Result<SignalingMessage> decodeSignalingMessage(std::string_view text) {
    auto root = parseJson(text);  // bounded in depth like every JSON from outside
    if (!root) return std::unexpected(root.error());
    if (!root->is<JsonMap>()) return fail("message is not an object");
    const auto& object = root->as<JsonMap>();

    SignalingMessage message;
    for (auto status : {readText(object, "type", message.type), readText(object, "device_id", message.deviceID),
                        readText(object, "pairing_code", message.pairingCode)}) {
        if (!status) return std::unexpected(status.error());
    }
    auto sdp = readObject(object, "sdp");
    if (!sdp) return std::unexpected(sdp.error());
    if (*sdp) {
        SessionDescription description;
        for (auto status : {readText(**sdp, "type", description.type), readText(**sdp, "sdp", description.sdp)})
            if (!status) return wrap("sdp", status.error());
        message.sdp = std::move(description);
    }
    auto candidate = readObject(object, "candidate");
    if (!candidate) return std::unexpected(candidate.error());
    if (*candidate) {
        IceCandidateInit init;
        for (auto status : {readText(**candidate, "candidate", init.candidate),
                            readText(**candidate, "sdpMid", init.sdpMid),
                            readIndex(**candidate, "sdpMLineIndex", init.sdpMLineIndex),
                            readText(**candidate, "usernameFragment", init.usernameFragment)})
            if (!status) return wrap("candidate", status.error());
        message.candidate = std::move(init);
    }
    return message;
}

std::string encodeSignalingMessage(const SignalingMessage& message) {
    JsonRecord record{{"type", message.type}};
    if (message.sdp) record.emplace_back("sdp", JsonRecord{{"type", message.sdp->type}, {"sdp", message.sdp->sdp}});
    if (message.candidate) {
        const auto& c = *message.candidate;
        record.emplace_back("candidate", JsonRecord{{"candidate", c.candidate},
                                                    {"sdpMid", c.sdpMid},
                                                    {"sdpMLineIndex", c.sdpMLineIndex},
                                                    {"usernameFragment", c.usernameFragment}});
    }
    if (!message.deviceID.empty()) record.emplace_back("device_id", message.deviceID);
    if (!message.pairingCode.empty()) record.emplace_back("pairing_code", message.pairingCode);
    return encodeJson(record);
}

}  // namespace quorbit
