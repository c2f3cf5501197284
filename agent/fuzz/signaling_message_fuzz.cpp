// Messages from the signaling server: nothing crashes, and a decoded message written out the way
// the agent writes its own reads back the same.
#include <cstdint>

#include "fuzz_check.hpp"
#include "remote/signaling_message.hpp"

using namespace quorbit;
using fuzz::isUtf8;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = decodeSignalingMessage(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!message) return 0;
    std::string once = encodeSignalingMessage(*message);
    require(isUtf8(once), "encoded message is not UTF-8");
    auto again = decodeSignalingMessage(once);
    require(again.has_value(), "encoded message does not decode");
    require(encodeSignalingMessage(*again) == once, "message changed on its way out and back");
    return 0;
}
