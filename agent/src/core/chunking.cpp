#include "core/chunking.hpp"

namespace quorbit {

std::vector<std::string_view> splitIntoChunks(std::string_view text, std::size_t size) {
    if (text.size() <= size) return {text};
    std::vector<std::string_view> pieces;
    pieces.reserve((text.size() + size - 1) / size);
    for (std::size_t offset = 0; offset < text.size(); offset += size) pieces.push_back(text.substr(offset, size));
    return pieces;
}

}  // namespace quorbit
