#include "remote/signaling_message.hpp"

#include <boost/json.hpp>

#include "core/json.hpp"

namespace quorbit {

namespace json = boost::json;

namespace {

const json::value* member(const json::object& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->value().is_null()) return nullptr;
    return &found->value();
}

Status readText(const json::object& object, std::string_view key, std::string& field) {
    auto value = member(object, key);
    if (!value) return ok;
    if (!value->is_string()) return fail("{} is not a string", key);
    field = std::string(value->get_string());
    return ok;
}

Status readIndex(const json::object& object, std::string_view key, std::int64_t& field) {
    auto value = member(object, key);
    if (!value) return ok;
    if (value->is_int64()) field = value->get_int64();
    else if (value->is_uint64() && value->get_uint64() <= INT64_MAX) field = std::int64_t(value->get_uint64());
    else return fail("{} is not an integer", key);
    return ok;
}

Result<const json::object*> readObject(const json::object& object, std::string_view key) {
    auto value = member(object, key);
    if (!value) return nullptr;
    if (!value->is_object()) return fail("{} is not an object", key);
    return &value->get_object();
}

}  // namespace

Result<SignalingMessage> decodeSignalingMessage(std::string_view text) {
    json::error_code ec;
    json::value root = json::parse(text, ec);
    if (ec) return fail("{}", ec.message());
    if (!root.is_object()) return fail("message is not an object");
    const auto& object = root.get_object();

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
