#include "platform/key_names.hpp"

#include <map>
#include <string>

namespace quorbit {

std::optional<NamedKey> keyForName(std::string_view name) {
    static const std::map<std::string_view, NamedKey> table = {
        {"nexttrack", NamedKey::NextTrack}, {"playpause", NamedKey::PlayPause},
        {"prevtrack", NamedKey::PrevTrack}, {"right", NamedKey::Right},
        {"left", NamedKey::Left},           {"up", NamedKey::Up},
        {"down", NamedKey::Down},           {"space", NamedKey::Space},
        {"enter", NamedKey::Enter},         {"tab", NamedKey::Tab},
        {"esc", NamedKey::Escape},          {"delete", NamedKey::Backspace},
        {"forwarddelete", NamedKey::Delete}, {"home", NamedKey::Home},
        {"end", NamedKey::End},             {"f5", NamedKey::F5},
    };
    if (auto found = table.find(name); found != table.end()) return found->second;
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return letterKey(name[0]);
    return std::nullopt;
}

std::vector<NamedKey> keysForMediaAction(std::string_view action) {
    if (action == "pp" || action == "p-p") return {NamedKey::PlayPause};
    if (action == "next" || action == "next_episode") return {NamedKey::NextTrack};
    if (action == "prev") return {NamedKey::PrevTrack};
    if (action == "skip") return {letterKey('s')};
    if (action == "full") return {letterKey('f')};
    // Players seek by a few seconds per arrow press; one press is too little to notice.
    if (action == "left") return {NamedKey::Left, NamedKey::Left};
    if (action == "right") return {NamedKey::Right, NamedKey::Right};
    if (action.starts_with("seek:")) return {};  // no key can seek to a position
    return {};
}

}  // namespace quorbit
