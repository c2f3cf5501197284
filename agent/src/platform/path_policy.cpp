#include "platform/path_policy.hpp"

#include <algorithm>
#include <vector>

#include "core/random.hpp"
#include "core/text.hpp"

namespace quorbit {
namespace {

bool isSeparator(char c, PathStyle style) { return c == style.separator || (style.acceptsSlash && c == '/'); }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The part that ".." never removes: "/" on POSIX; "C:\" or "C:" (drive), "\\server" (UNC) or a
// leading "\" on Windows. Returns its length in `path` and writes its cleaned form.
size_t rootOf(std::string_view path, PathStyle style, std::string& root) {
    if (style.separator == '\\') {
        if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
            root = path.substr(0, 2);
            if (path.size() >= 3 && isSeparator(path[2], style)) {
                root += '\\';
                return 3;
            }
            return 2;
        }
        if (path.size() >= 2 && isSeparator(path[0], style) && isSeparator(path[1], style)) {
            root = "\\\\";
            return 2;
        }
    }
    if (!path.empty() && isSeparator(path[0], style)) {
        root = std::string(1, style.separator);
        return 1;
    }
    root.clear();
    return 0;
}

bool isAbsolute(std::string_view path, PathStyle style) {
    std::string root;
    rootOf(path, style, root);
    if (style.separator == '\\') return root.size() == 3 || root == "\\\\";
    return !root.empty();
}

bool sameText(std::string_view a, std::string_view b, PathStyle style) {
    return style.caseSensitive ? a == b : toLowerAscii(a) == toLowerAscii(b);
}

// The texts between separators from `at` on, empty ones included.
std::vector<std::string_view> elementsOf(std::string_view path, size_t at, PathStyle style) {
    std::vector<std::string_view> elements;
    while (at <= path.size()) {
        size_t end = at;
        while (end < path.size() && !isSeparator(path[end], style)) ++end;
        elements.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return elements;
}

}  // namespace

std::string cleanPath(std::string_view path, PathStyle style) {
    std::string root;
    size_t at = rootOf(path, style, root);
    bool rooted = !root.empty() && isSeparator(root.back(), style);
    std::vector<std::string_view> elements;
    for (auto element : elementsOf(path, at, style)) {
        if (element == "..") {
            if (!elements.empty() && elements.back() != "..") elements.pop_back();
            else if (!rooted) elements.push_back(element);
        } else if (!element.empty() && element != ".") {
            elements.push_back(element);
        }
    }
    std::string out = root;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += style.separator;
        out += elements[i];
    }
    return out.empty() ? "." : out;
}

std::string expandPath(std::string_view path, std::string_view home, PathStyle style) {
    if (path.empty() || path == "~") return std::string(home);
    if (path.size() >= 2 && path[0] == '~' && isSeparator(path[1], style))
        return cleanPath(std::string(home) + style.separator + std::string(path.substr(2)), style);
    return std::string(path);
}

Result<std::string> pathBelowHome(std::string_view path, const std::optional<std::string>& home,
                                  std::string_view workingDirectory, PathStyle style) {
    // A NUL would end the name early wherever it reaches the operating system.
    if (path.find('\0') != std::string_view::npos || std::ranges::count(elementsOf(path, 0, style), "..") > 0)
        return fail("path traversal not allowed");
    if (!home || home->empty()) return fail("access restricted to home directory");
    std::string absolute = isAbsolute(path, style)
                               ? cleanPath(path, style)
                               : cleanPath(std::string(workingDirectory) + style.separator + std::string(path), style);

    std::string base = cleanPath(*home, style);
    if (sameText(absolute, base, style)) return std::string();
    if (!isSeparator(base.back(), style)) base += style.separator;
    if (absolute.size() > base.size() && sameText(std::string_view(absolute).substr(0, base.size()), base, style))
        return absolute.substr(base.size());
    return fail("access restricted to home directory");
}

Status checkReadSize(std::uint64_t size) {
    if (size <= kMaxReadBytes) return ok;
    return fail("file too large ({} MB, max 50 MB)", size / 1048576);
}

std::string temporaryFileName(int attempt) {
    std::string name = ".quorbit-";
    for (unsigned char byte : secureRandomBytes(6).value_or(std::to_string(attempt)))
        name += fmt::format("{:02x}", byte);
    return name + ".tmp";
}

}  // namespace quorbit
