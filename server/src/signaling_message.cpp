#include "signaling_message.hpp"

#include <algorithm>

#include <boost/json.hpp>

namespace quorbit::server {

namespace json = boost::json;

namespace {

constexpr size_t kMaxSdp = 48 * 1024;
constexpr size_t kMaxCandidate = 1024;
constexpr size_t kMaxShortField = 256;

Result<std::string> boundedString(const json::object& object, std::string_view key, size_t limit, bool required) {
    const auto* value = object.if_contains(key);
    if (!value || value->is_null()) {
        if (required) return fail("{} is missing", key);
        return std::string();
    }
    if (!value->is_string()) return fail("{} is not a string", key);
    if (value->get_string().size() > limit) return fail("{} is longer than {} bytes", key, limit);
    return std::string(value->get_string());
}

Result<json::object> description(const json::object& message, std::string_view expectedType) {
    const auto* sdp = message.if_contains("sdp");
    if (!sdp || !sdp->is_object()) return fail("sdp is missing");
    auto type = boundedString(sdp->get_object(), "type", kMaxShortField, true);
    if (!type) return std::unexpected(type.error());
    if (*type != expectedType) return fail("sdp.type is not {}", expectedType);
    auto text = boundedString(sdp->get_object(), "sdp", kMaxSdp, true);
    if (!text) return std::unexpected(text.error());
    return json::object{{"type", *type}, {"sdp", *text}};
}

Result<json::object> candidate(const json::object& message) {
    const auto* init = message.if_contains("candidate");
    if (!init || !init->is_object()) return fail("candidate is missing");
    const auto& object = init->get_object();
    auto line = boundedString(object, "candidate", kMaxCandidate, true);
    auto mid = boundedString(object, "sdpMid", kMaxShortField, false);
    auto fragment = boundedString(object, "usernameFragment", kMaxShortField, false);
    if (!line) return std::unexpected(line.error());
    if (!mid) return std::unexpected(mid.error());
    if (!fragment) return std::unexpected(fragment.error());
    json::object out{{"candidate", *line}, {"sdpMid", *mid}};
    if (const auto* index = object.if_contains("sdpMLineIndex"); index && !index->is_null()) {
        if (!index->is_int64() || index->get_int64() < 0 || index->get_int64() > 1024)
            return fail("sdpMLineIndex is not a small number");
        out["sdpMLineIndex"] = index->get_int64();
    } else {
        out["sdpMLineIndex"] = 0;
    }
    if (!fragment->empty()) out["usernameFragment"] = *fragment;
    return out;
}

}  // namespace

Result<std::string> relayableSignal(std::string_view text, std::span<const std::string_view> allowed) {
    if (text.size() > kMaxSignalingMessage) return fail("message too large");
    json::parse_options options;
    options.max_depth = 4;
    boost::system::error_code ec;
    json::monotonic_resource memory;
    auto value = json::parse(text, ec, &memory, options);
    if (ec) return fail("not JSON: {}", ec.message());
    const auto* message = value.if_object();
    if (!message) return fail("not a JSON object");
    auto type = boundedString(*message, "type", kMaxShortField, true);
    if (!type) return std::unexpected(type.error());
    if (std::find(allowed.begin(), allowed.end(), *type) == allowed.end()) return fail("type {} is not relayed", *type);
    json::object out{{"type", *type}};
    if (*type == "ice_candidate") {
        auto init = candidate(*message);
        if (!init) return std::unexpected(init.error());
        out["candidate"] = std::move(*init);
    } else {
        auto sdp = description(*message, *type);
        if (!sdp) return std::unexpected(sdp.error());
        out["sdp"] = std::move(*sdp);
    }
    return json::serialize(out);
}

}  // namespace quorbit::server
