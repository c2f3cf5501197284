#pragma once
// Errors are values: a short lower-case phrase, wrapping its cause after a colon.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quorbit {

struct Error {
    std::string message;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

template <class... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
    return std::unexpected(Error{fmt::format(format, std::forward<Args>(args)...)});
}

// "create answer: <cause>"
inline std::unexpected<Error> wrap(std::string_view context, const Error& cause) {
    return std::unexpected(Error{fmt::format("{}: {}", context, cause.message)});
}

inline const Status ok{};

}  // namespace quorbit
