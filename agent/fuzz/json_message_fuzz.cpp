// The message reader and decoder on any bytes a client may send, and the generic reader beside
// them: nothing crashes, nesting stays bounded, text comes out as valid UTF-8, and a decoded
// message written out by our encoder reads back the same.
#include <cstdint>

#include "core/json.hpp"
#include "core/json_parse.hpp"
#include "core/json_reader.hpp"
#include "fuzz_check.hpp"
#include "protocol/request.hpp"

using namespace quorbit;
using fuzz::isUtf8;
using fuzz::require;

namespace {

// Every key some command reads, as its request would hold it (the command table's keys, without
// linking the commands themselves).
struct Everything {
    std::string direction, text, key, action, command, pid, sessionID, data, title, path, name, platform,
        claudeArgs, chunk;
    std::int64_t level = 0, distance = 0, cols = 0, rows = 0, dx = 0, dy = 0, fps = 0, index = 0, total = 0;
    bool enabled = false;
    void fields(RequestFields& f) {
        f.text("direction", direction).text("text", text).text("key", key).text("action", action);
        f.text("command", command).text("pid", pid).text("session_id", sessionID).text("data", data);
        f.text("title", title).text("path", path).text("name", name).text("platform", platform);
        f.text("claude_args", claudeArgs).text("chunk", chunk).level("value", level).integer("distance", distance);
        f.integer("cols", cols).integer("rows", rows).integer("dx", dx).integer("dy", dy).integer("fps", fps);
        f.integer("index", index).integer("total", total).flag("enabled", enabled);
    }
};

const MessageSchema& everythingSchema() {
    static const MessageSchema schema = [] {
        MessageSchema built;
        Everything everything;
        RequestFields fields;
        everything.fields(fields);
        require(built.add("type", JsonFieldType::Text).has_value(), "schema refused the type key");
        for (const auto& field : fields.fields())
            require(built.add(field.key, field.type).has_value(), "schema refused a key");
        return built;
    }();
    return schema;
}

JsonRecord asRecord(DecodedMessage& message) {
    auto m = decodeRequest<Everything>(message);
    return {{"type", message.type()}, {"direction", m.direction}, {"distance", m.distance},
            {"text", m.text},         {"key", m.key},             {"action", m.action},
            {"command", m.command},   {"pid", m.pid},             {"session_id", m.sessionID},
            {"data", m.data},         {"cols", m.cols},           {"rows", m.rows},
            {"title", m.title},       {"enabled", m.enabled},     {"dx", m.dx},
            {"dy", m.dy},             {"path", m.path},           {"fps", m.fps},
            {"name", m.name},         {"platform", m.platform},   {"claude_args", m.claudeArgs},
            {"chunk", m.chunk},       {"index", m.index},         {"total", m.total},
            {"value", m.level}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    auto members = readJsonObject(input);
    const auto& schema = everythingSchema();
    auto message = decodeMessage(input, schema);
    if (!members) {
        require(!message, "a message decoded from bytes the reader refused");
    } else {
        for (const auto& member : *members)
            require(isUtf8(member.key) && isUtf8(member.text), "reader gave text that is not UTF-8");
    }
    if (message) {
        std::string once = encodeJson(asRecord(*message));
        require(isUtf8(once), "encoded message is not UTF-8");
        auto again = decodeMessage(once, schema);
        require(again.has_value(), "encoded message does not decode");
        require(encodeJson(asRecord(*again)) == once, "message changed on its way out and back");
    }

    if (auto value = parseJson(input)) {
        std::string once = encodeJson(*value);
        require(isUtf8(once), "encoded value is not UTF-8");
        require(parseJson(once).has_value(), "encoded value does not parse");
    }
    return 0;
}
