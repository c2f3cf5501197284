#include "protocol/reply_pieces.hpp"

#include <algorithm>
#include <functional>

#include "core/base64.hpp"
#include "core/chunking.hpp"

namespace quorbit {
namespace {

// `total` pieces, the text of each made by `piece` just before it is sent.
void sendPieces(const SendFunc& send, std::size_t total, const std::function<std::string(std::size_t)>& piece,
                const JsonMap& fields, std::string_view wholeType, std::string_view pieceType, WhenFull whenFull) {
    if (total == 1) {
        JsonMap reply = fields;
        reply["type"] = wholeType;
        reply["data"] = piece(0);
        if (whenFull == WhenFull::Skip) send.offer(reply);
        else send(reply);
        return;
    }
    for (std::size_t index = 0; index < total; ++index) {
        JsonMap reply = fields;
        reply["type"] = pieceType;
        reply["chunk"] = piece(index);
        reply["index"] = static_cast<std::int64_t>(index);
        reply["total"] = static_cast<std::int64_t>(total);
        if (index == 0 && whenFull == WhenFull::Skip) {
            if (!send.offer(reply)) return;
        } else {
            send(reply);
        }
    }
}

}  // namespace

void sendInPieces(const SendFunc& send, std::string_view text, const JsonMap& fields, std::string_view wholeType,
                  std::string_view pieceType, WhenFull whenFull) {
    auto pieces = splitIntoChunks(text);
    sendPieces(send, pieces.size(), [&](std::size_t index) { return std::string(pieces[index]); }, fields, wholeType,
               pieceType, whenFull);
}

void sendBase64InPieces(const SendFunc& send, std::string_view bytes, const JsonMap& fields,
                        std::string_view wholeType, std::string_view pieceType) {
    // Every 3 bytes become 4 characters, so a piece of the text is the encoding of a slice of the
    // bytes when the piece is a whole number of 4-character groups; the text fits in one piece
    // exactly when the bytes fit in one slice.
    static_assert(kChunkSize % 4 == 0);
    constexpr std::size_t kBytesPerPiece = kChunkSize / 4 * 3;
    std::size_t total = std::max<std::size_t>(1, (bytes.size() + kBytesPerPiece - 1) / kBytesPerPiece);
    sendPieces(send, total,
               [&](std::size_t index) { return encodeBase64(bytes.substr(index * kBytesPerPiece, kBytesPerPiece)); },
               fields, wholeType, pieceType, WhenFull::Wait);
}

}  // namespace quorbit
