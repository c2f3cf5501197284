#pragma once
// Texts too long for one reply travel as numbered pieces (screenshots, downloads, mirror frames).
#include <string_view>

#include "core/json.hpp"
#include "terminal/pty_session.hpp"

namespace quorbit {

// Sends `text` as one `wholeType` reply (under "data") when it fits in one piece, else as
// numbered `pieceType` replies, each as soon as the phone's outgoing queue has room for it: the
// channel paces them. `fields` go into every reply.
// With WhenFull::Skip the whole is dropped when the phone's queue is full as it starts; once a
// first piece left, the rest follow.
void sendInPieces(const SendFunc& send, std::string_view text, const JsonMap& fields, std::string_view wholeType,
                  std::string_view pieceType, WhenFull whenFull = WhenFull::Wait);

// The same for the base64 text of `bytes`, each piece encoded as it goes: the first leaves at once
// rather than after the whole has been encoded, and the whole text is never held. The replies are
// exactly those sendInPieces sends for the encoded text.
void sendBase64InPieces(const SendFunc& send, std::string_view bytes, const JsonMap& fields,
                        std::string_view wholeType, std::string_view pieceType);

}  // namespace quorbit
