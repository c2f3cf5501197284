#pragma once
// What the file operations allow: paths inside the user's home directory only, "~" for home, and
// a size limit on reads. Pure text rules, shared by every platform; each passes its own style.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorbit {

struct PathStyle {
    char separator;      // written when joining and cleaning
    bool acceptsSlash;   // "/" also separates (Windows takes both)
    bool caseSensitive;  // whether the home test minds letter case
};
inline constexpr PathStyle kPosixPaths{'/', true, true};
inline constexpr PathStyle kWindowsPaths{'\\', true, false};

// Lexical cleaning: one separator between elements, "." dropped, ".." removes the element
// before it (never above the root).
std::string cleanPath(std::string_view path, PathStyle style);

// "" and "~" give the home directory; "~/rest" (and "~\rest" where backslash separates) gives
// home joined with rest, cleaned. Anything else is returned unchanged.
std::string expandPath(std::string_view path, std::string_view home, PathStyle style);

// The part of `path` below home ("" for home itself, elements joined by the style's separator).
// Refuses "path traversal not allowed" (a ".." element or a NUL byte in `path`) and "access
// restricted to home directory" (outside home, or no home). A relative path counts from
// `workingDirectory`. The test is textual: each platform then makes sure that links do not lead
// out of home.
Result<std::string> pathBelowHome(std::string_view path, const std::optional<std::string>& home,
                                  std::string_view workingDirectory, PathStyle style);

inline constexpr std::uint64_t kMaxReadBytes = 52428800;  // 50 MiB

// "file too large (N MB, max 50 MB)" above the limit.
Status checkReadSize(std::uint64_t size);

// The name of a temporary file beside the one it will replace: ".quorbit-", twelve random hex
// digits (the attempt's number when the system gives no random bytes) and ".tmp". Short, so that it
// fits wherever the file's own longest name does.
std::string temporaryFileName(int attempt);

}  // namespace quorbit
