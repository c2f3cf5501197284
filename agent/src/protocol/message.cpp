#include "protocol/message.hpp"

#include "core/json_reader.hpp"

namespace quorbit {

Result<Message> decodeMessage(std::string_view bytes) {
    auto members = readJsonObject(bytes);
    if (!members) return std::unexpected(members.error());
    Message m;
    auto bound = JsonFieldBinder()
                     .text("type", m.type)
                     .numberText("value", m.value)
                     .text("direction", m.direction)
                     .integer("distance", m.distance)
                     .text("text", m.text)
                     .text("key", m.key)
                     .text("action", m.action)
                     .text("command", m.command)
                     .text("pid", m.pid)
                     .text("session_id", m.sessionID)
                     .text("data", m.data)
                     .integer("cols", m.cols)
                     .integer("rows", m.rows)
                     .text("title", m.title)
                     .flag("enabled", m.enabled)
                     .integer("dx", m.dx)
                     .integer("dy", m.dy)
                     .text("path", m.path)
                     .integer("fps", m.fps)
                     .integer("quality", m.quality)
                     .text("name", m.name)
                     .text("platform", m.platform)
                     .text("claude_args", m.claudeArgs)
                     .text("chunk", m.chunk)
                     .integer("index", m.index)
                     .integer("total", m.total)
                     .bind(*members);
    if (!bound) return std::unexpected(bound.error());
    return m;
}

}  // namespace quorbit
