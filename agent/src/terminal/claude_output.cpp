#include "terminal/claude_output.hpp"

#include <array>
#include <vector>

#include <boost/regex.hpp>
#include <fmt/format.h>

#include "core/utf8.hpp"

namespace quorbit {
namespace {

// Perl semantics: leftmost-first alternation, lazy repetition. "[^\n]" is a dot that stops
// only at a line feed (Boost's own dot also stops at CR and FF).
const boost::regex& ansiEscapeRe() {
    static const boost::regex re("\x1b\\[[0-9;]*[a-zA-Z]|\x1b\\][^\\n]*?\x07|\x1b\\[[^\\n]*?[mGKHJ]",
                                 boost::regex::perl);
    return re;
}

const boost::regex& sgrRe() {
    static const boost::regex re(fmt::format("\x1b\\[([0-9;:]{{0,{}}})m", kMaxColourParameters), boost::regex::perl);
    return re;
}

// Length of the end of `text` that may still grow into a colour sequence: an escape, "[", and
// parameters within the limit.
size_t unfinishedColourSequence(std::string_view text) {
    size_t escape = text.rfind('\x1b');
    if (escape == std::string_view::npos) return 0;
    auto tail = text.substr(escape + 1);
    if (tail.empty()) return 1;
    if (tail[0] != '[' || tail.size() - 1 > kMaxColourParameters) return 0;
    for (char c : tail.substr(1))
        if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return 0;
    return tail.size() + 1;
}

// Underline, crossed-out, double underline, their resets, overline and underline colour.
bool isDroppedAttribute(std::string_view parameter) {
    static constexpr std::array<std::string_view, 9> dropped = {"4", "9", "21", "24", "29", "53", "55", "58", "59"};
    auto first = parameter.substr(0, parameter.find(':'));
    for (auto code : dropped)
        if (first == code) return true;
    return false;
}

std::string filterSgr(std::string_view parameters) {
    if (parameters.empty()) return "\x1b[m";
    std::string kept;
    bool any = false;
    size_t start = 0;
    for (;;) {
        size_t end = parameters.find(';', start);
        auto parameter = parameters.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!isDroppedAttribute(parameter)) {
            if (any) kept.push_back(';');
            kept.append(parameter);
            any = true;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (!any) return {};
    return "\x1b[" + kept + "m";
}

bool isBlankedCodePoint(char32_t c) {
    return (c >= 0x2000 && c <= 0x200F) || (c >= 0x2500 && c <= 0x259F) || (c >= 0x2800 && c <= 0x28FF) ||
           (c >= 0xFE00 && c <= 0xFE0F);
}

bool isUnicodeSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::u32string trimUnicodeSpace(std::u32string_view line) {
    size_t begin = 0, end = line.size();
    while (begin < end && isUnicodeSpace(line[begin])) ++begin;
    while (end > begin && isUnicodeSpace(line[end - 1])) --end;
    return std::u32string(line.substr(begin, end - begin));
}

bool isPromptLine(std::string_view line) {
    for (std::string_view marker : {"[Y/n]", "[y/N]", "(y/n)", "(Y/n)"})
        if (line.find(marker) != std::string_view::npos) return true;
    return line.find("Allow") != std::string_view::npos && line.find("Deny") != std::string_view::npos;
}

std::string encodeUtf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints) appendUtf8(out, c);
    return out;
}

}  // namespace

std::string cleanForMobile(std::string_view text) {
    std::string filtered;
    filtered.reserve(text.size());
    auto last = text.begin();
    for (boost::regex_iterator<std::string_view::const_iterator> match(text.begin(), text.end(), sgrRe()), end;
         match != end; ++match) {
        const auto& whole = (*match)[0];
        filtered.append(last, whole.first);
        const auto& parameters = (*match)[1];
        filtered += filterSgr(std::string_view(parameters.first, parameters.second));
        last = whole.second;
    }
    filtered.append(last, text.end());

    std::u32string codePoints = decodeUtf8Lossy(filtered);
    for (auto& c : codePoints)
        if (isBlankedCodePoint(c)) c = U' ';
    return encodeUtf8(codePoints);
}

std::string MobileCleaner::take(std::string_view text) {
    std::string data = std::move(held_);
    data.append(text);
    size_t keep = unfinishedColourSequence(data);
    held_.assign(data, data.size() - keep, keep);
    data.resize(data.size() - keep);
    return cleanForMobile(data);
}

std::string detectClaudePrompt(std::string_view text) {
    std::string plain = boost::regex_replace(std::string(text), ansiEscapeRe(), "");
    std::vector<std::string_view> lines;
    std::string_view rest = plain;
    for (;;) {
        size_t feed = rest.find('\n');
        lines.push_back(rest.substr(0, feed));
        if (feed == std::string_view::npos) break;
        rest.remove_prefix(feed + 1);
    }
    size_t first = lines.size() > 5 ? lines.size() - 5 : 0;
    for (size_t i = first; i < lines.size(); ++i) {
        std::string line = encodeUtf8(trimUnicodeSpace(decodeUtf8Lossy(lines[i])));
        if (!line.empty() && isPromptLine(line)) return line;
    }
    return {};
}

std::string PromptWindow::add(std::string_view chunk) {
    window_.append(chunk);
    // Byte-wise: the kept part may begin inside a character.
    if (window_.size() > kLimit) window_.erase(0, window_.size() - kKeep);
    std::string prompt = detectClaudePrompt(window_);
    if (!prompt.empty()) window_.clear();
    return prompt;
}

}  // namespace quorbit
