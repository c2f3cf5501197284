// Base64 on any bytes: encoding always decodes back, decoding either fails at an offset inside the
// text or gives bytes that encode and decode to themselves.
#include <cstdint>
#include <string>

#include "core/base64.hpp"
#include "fuzz_check.hpp"

using namespace quorbit;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string encoded = encodeBase64(input);
    require(encoded.size() == (size + 2) / 3 * 4, "encoded length");
    auto decoded = decodeBase64(encoded);
    require(decoded && *decoded == input, "encoded bytes do not decode back");

    auto read = decodeBase64(input);
    if (!read) {
        const std::string prefix = "illegal base64 data at input byte ";
        const auto& message = read.error().message;
        require(message.starts_with(prefix), "error text");
        require(std::stoull(message.substr(prefix.size())) <= size, "error offset outside the text");
        return 0;
    }
    require(read->size() <= size / 4 * 3, "decoded more bytes than the text holds");
    auto again = decodeBase64(encodeBase64(*read));
    require(again && *again == *read, "decoded bytes do not round-trip");
    return 0;
}
