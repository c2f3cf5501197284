#include "protocol/reply_pieces.hpp"

#include "core/chunking.hpp"

namespace quorbit {

void sendInPieces(const SendFunc& send, std::string_view text, const JsonMap& fields, std::string_view wholeType,
                  std::string_view pieceType, WhenFull whenFull) {
    auto pieces = splitIntoChunks(text);
    if (pieces.size() == 1) {
        JsonMap reply = fields;
        reply["type"] = wholeType;
        reply["data"] = text;
        if (whenFull == WhenFull::Skip) send.offer(reply);
        else send(reply);
        return;
    }
    auto total = static_cast<std::int64_t>(pieces.size());
    for (std::int64_t index = 0; index < total; ++index) {
        JsonMap reply = fields;
        reply["type"] = pieceType;
        reply["chunk"] = pieces[static_cast<std::size_t>(index)];
        reply["index"] = index;
        reply["total"] = total;
        if (index == 0 && whenFull == WhenFull::Skip) {
            if (!send.offer(reply)) return;
        } else {
            send(reply);
        }
    }
}

}  // namespace quorbit
