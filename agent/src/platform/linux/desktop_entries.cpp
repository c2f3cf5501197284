#include "platform/linux/desktop_entries.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "core/text.hpp"

namespace quorbit {
namespace {

std::string environmentOr(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::vector<std::filesystem::path> applicationFolders() {
    std::string home = environmentOr("HOME", "");
    std::vector<std::filesystem::path> folders{environmentOr("XDG_DATA_HOME", home + "/.local/share")};
    std::string dirs = environmentOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    for (size_t at = 0; at <= dirs.size();) {
        size_t colon = std::min(dirs.find(':', at), dirs.size());
        if (colon > at) folders.emplace_back(dirs.substr(at, colon - at));
        at = colon + 1;
    }
    for (auto& folder : folders) folder /= "applications";
    return folders;
}

struct ParsedEntry {
    DesktopEntry entry;
    bool visible = true;
};

ParsedEntry parseEntry(const std::filesystem::path& file) {
    ParsedEntry parsed{{{}, {}, file}};
    std::ifstream in(file);
    bool inMainGroup = false;
    std::string type;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("[")) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!inMainGroup || equals == std::string::npos) continue;
        std::string key = trimSpace(line.substr(0, equals));
        std::string value = trimSpace(line.substr(equals + 1));
        if (key == "Name") parsed.entry.name = value;
        else if (key == "Exec") parsed.entry.exec = value;
        else if (key == "Type") type = value;
        else if ((key == "Hidden" || key == "NoDisplay") && value == "true") parsed.visible = false;
    }
    parsed.visible = parsed.visible && type == "Application" && !parsed.entry.name.empty();
    return parsed;
}

// "\s", "\n", "\t", "\r" and "\\" of a desktop entry's string values.
std::string unescapeValue(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[++i];
        switch (next) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default: out += {'\\', next};  // left for the quoting rules of Exec
        }
    }
    return out;
}

}  // namespace

std::vector<DesktopEntry> desktopEntries() {
    std::vector<DesktopEntry> entries;
    std::set<std::string> seenIds;
    for (const auto& folder : applicationFolders()) {
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".desktop") files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::string id = file.lexically_relative(folder).string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (!seenIds.insert(id).second) continue;  // a folder earlier in the order decided it
            if (auto parsed = parseEntry(file); parsed.visible) entries.push_back(std::move(parsed.entry));
        }
    }
    return entries;
}

std::vector<std::string> execArguments(const DesktopEntry& entry) {
    std::string exec = unescapeValue(entry.exec);
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false, quoted = false;
    auto finish = [&] {
        if (inArgument) args.push_back(current);
        current.clear();
        inArgument = false;
    };
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '"') quoted = false;
            else if (c == '\\' && i + 1 < exec.size()) current += exec[++i];
            else current += c;
        } else if (c == '"') {
            quoted = inArgument = true;
        } else if (c == ' ' || c == '\t') {
            finish();
        } else if (c == '%' && i + 1 < exec.size()) {
            // Field codes: file and URL lists are empty for a plain launch.
            char code = exec[++i];
            if (code == '%') current += '%';
            else if (code == 'c') current += entry.name;
            else if (code == 'k') current += entry.file.string();
            inArgument = inArgument || code == '%' || code == 'c' || code == 'k';
        } else {
            current += c;
            inArgument = true;
        }
    }
    finish();
    return args;
}

bool wildcardMatch(std::string_view pattern, std::string_view text) {
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
            ++p, ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++, starT = t;
        } else if (starP != std::string_view::npos) {
            p = starP + 1, t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace quorbit
