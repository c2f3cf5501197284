#pragma once
// Large texts travel as numbered pieces so that no message carries more than one piece.
#include <cstddef>
#include <string_view>
#include <vector>

namespace quorbit {

inline constexpr std::size_t kChunkSize = 131072;

// The pieces of `text`, in order. A text of at most `size` bytes, the empty text included, is one
// piece: callers send it whole.
std::vector<std::string_view> splitIntoChunks(std::string_view text, std::size_t size = kChunkSize);

}  // namespace quorbit
