// Terminal output as the reader sees it: the input's first bytes say where the reads end, the rest
// is what the program wrote. Whatever the cuts, every message is valid UTF-8, the carries stay
// small, the cleaned stream equals the whole output cleaned in one piece, and the sanitizer agrees
// with the decoder.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "core/utf8.hpp"
#include "terminal/claude_output.hpp"
#include "terminal/utf8_carry.hpp"

using namespace quorbit;
using fuzz::isUtf8;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cutCount = std::min<std::size_t>(data[0] % 8, size - 1);
    std::string_view output(reinterpret_cast<const char*>(data) + 1 + cutCount, size - 1 - cutCount);
    std::vector<std::size_t> cuts{0, output.size()};
    for (std::size_t i = 0; i < cutCount; ++i) cuts.push_back(data[1 + i] * (output.size() + 1) / 256);
    std::sort(cuts.begin(), cuts.end());

    Utf8Carry carry;
    MobileCleaner cleaner;
    PromptWindow window;
    std::string carried, cleaned;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        std::string text = carry.take(output.substr(cuts[i], cuts[i + 1] - cuts[i]));
        require(isUtf8(text), "carry passed on text that is not UTF-8");
        require(carry.pending().size() <= 3, "carry holds more than one character");
        carried += text;
        text = cleaner.take(text);
        require(isUtf8(text), "cleaned text is not UTF-8");
        require(cleaner.pending().size() <= kMaxColourParameters + 2, "cleaner holds more than one sequence");
        cleaned += text;
        require(isUtf8(window.add(text)), "prompt is not UTF-8");
        require(window.text().size() <= PromptWindow::kLimit, "prompt window grew past its limit");
    }
    const std::string whole = sanitizeUtf8(output.substr(0, output.size() - carry.pending().size()));
    require(carried == whole, "carried text differs from the whole output");
    // The fast sanitizer against the character-by-character decoder.
    std::string decoded;
    for (char32_t cp : decodeUtf8Lossy(output)) appendUtf8(decoded, cp);
    require(sanitizeUtf8(output) == decoded, "sanitized text differs from the decoded characters");
    require(cleaned + cleaner.pending() == cleanForMobile(whole), "cleaning in reads differs from cleaning whole");
    return 0;
}
