#pragma once
#include <cstddef>
#include <string>

#include "core/error.hpp"

namespace quorbit {

// Bytes from the operating system's cryptographically secure random source.
Result<std::string> secureRandomBytes(size_t count);

}  // namespace quorbit
