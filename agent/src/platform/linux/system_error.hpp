#pragma once
// File-system errors in one form: "open /home/bob/x: no such file or directory".
#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/error.hpp"
#include "core/text.hpp"

namespace quorbit {

inline std::unexpected<Error> systemError(std::string_view operation, std::string_view path, int error = errno) {
    return fail("{} {}: {}", operation, path, toLowerAscii(std::strerror(error)));
}

}  // namespace quorbit
