#pragma once

namespace quorbit {

// How a message travels: as text (the protocol's JSON) or as bytes (pieces of a file, on roads
// that carry them).
enum class Frame { Text, Binary };

}  // namespace quorbit
