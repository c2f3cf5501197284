#include "core/log.hpp"
#include "core/local_time.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "core/utf8.hpp"

namespace quorbit {
namespace {

std::mutex& outputMutex() {
    static std::mutex mu;
    return mu;
}

void writeAll(int fd, std::string_view bytes) {
#ifdef _WIN32
    // Lines end in a bare line feed on every platform: no text-mode translation.
    static const bool binary = (_setmode(1, _O_BINARY), _setmode(2, _O_BINARY), true);
    (void)binary;
#endif
    while (!bytes.empty()) {
#ifdef _WIN32
        auto written = ::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
#else
        auto written = ::write(fd, bytes.data(), bytes.size());
#endif
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// Short printable ASCII, as most lines are, stays as it is.
bool isPlain(std::string_view text) {
    return text.size() <= kMaxLogText && std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Appends boundedLogText(text) to `out`.
void appendBoundedLogText(std::string& out, std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (isPlain(text)) {
        out += text;
        return;
    }
    const size_t start = out.size();
    out.reserve(start + std::min(text.size(), kMaxLogText) + 32);
    size_t at = 0;
    while (at < text.size() && out.size() - start < kMaxLogText) {
        std::string_view rest = text.substr(at);
        auto byte = static_cast<unsigned char>(rest[0]);
        size_t length = validUtf8Prefix(rest);
        if (length == 0) {
            out += fmt::format("\\x{:02x}", byte);  // not UTF-8: the byte's value
            length = 1;
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += fmt::format("\\x{:02x}", byte);
        } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(rest[1]) < 0xA0) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(rest[1]));  // C1 control
        } else {
            out.append(rest.substr(0, length));
        }
        at += length;
    }
    if (at < text.size()) out += fmt::format(" ... [{} more bytes cut]", text.size() - at);
}

}  // namespace

std::string boundedLogText(std::string_view text) {
    std::string out;
    appendBoundedLogText(out, text);
    return out;
}

std::tm localCalendar(std::time_t time) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &time);
#else
    localtime_r(&time, &local);
#endif
    return local;
}

namespace {

// "YYYY/MM/DD hh:mm:ss ", made again only when the second changes: formatting a date costs more
// than the rest of a line.
std::string_view timePrefix() {
    thread_local std::time_t formatted = -1;
    thread_local std::string prefix;
    std::time_t now = std::time(nullptr);
    if (now != formatted) {
        std::tm local = localCalendar(now);
        prefix = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", local.tm_year + 1900, local.tm_mon + 1,
                             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        formatted = now;
    }
    return prefix;
}

thread_local std::string* heldLines = nullptr;  // the outermost LogBatch's, while it lives

void appendLogLine(std::string& lines, std::string_view text) {
    lines += timePrefix();
    appendBoundedLogText(lines, text);
    lines.push_back('\n');
}

}  // namespace

LogBatch::LogBatch() : outermost_(heldLines == nullptr) {
    if (outermost_) heldLines = &lines_;
}

LogBatch::~LogBatch() {
    if (!outermost_) return;
    heldLines = nullptr;
    if (lines_.empty()) return;
    std::lock_guard lock(outputMutex());
    writeAll(2, lines_);
}

void logLine(std::string_view text) {
    if (heldLines) return appendLogLine(*heldLines, text);
    std::string line;
    appendLogLine(line, text);
    std::lock_guard lock(outputMutex());
    writeAll(2, line);
}

void printOut(std::string_view text) {
    std::lock_guard lock(outputMutex());
    writeAll(1, text);
}

std::string formatDuration(std::chrono::milliseconds duration) {
    auto ms = duration.count();
    if (ms == 0) return "0s";
    if (ms < 1000) return fmt::format("{}ms", ms);
    auto totalSeconds = ms / 1000;
    auto fraction = ms % 1000;
    auto hours = totalSeconds / 3600;
    auto minutes = (totalSeconds / 60) % 60;
    auto seconds = totalSeconds % 60;
    std::string secondsText = fraction == 0 ? fmt::format("{}s", seconds)
                                            : fmt::format("{}.{:03}s", seconds, fraction);
    while (fraction != 0 && secondsText.size() > 2 && secondsText[secondsText.size() - 2] == '0')
        secondsText.erase(secondsText.size() - 2, 1);
    if (hours > 0) return fmt::format("{}h{}m{}", hours, minutes, secondsText);
    if (minutes > 0) return fmt::format("{}m{}", minutes, secondsText);
    return secondsText;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char32_t cp : decodeUtf8Lossy(text)) {
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\v': out += "\\v"; break;
            default:
                if (cp < 0x20 || cp == 0x7f) out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
                else appendUtf8(out, cp);
        }
    }
    out += '"';
    return out;
}

}  // namespace quorbit
