#pragma once
// The names the phone uses for keys and media actions, independent of any platform's key codes.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorbit {

enum class NamedKey : std::uint8_t {
    Right, Left, Up, Down, Space, Enter, Tab, Escape,
    Backspace,  // "delete" deletes to the left
    Delete,     // "forwarddelete"
    Home, End, F5,
    NextTrack, PlayPause, PrevTrack,
    A,  // "a" to "z" follow A in order
    Z = A + 25,
};

inline NamedKey letterKey(char lower) { return static_cast<NamedKey>(static_cast<int>(NamedKey::A) + (lower - 'a')); }

// The key a keypress or game name stands for: the media names, then the table (exact,
// case-sensitive). No key: the commands type a one-byte name as text and ignore anything else.
std::optional<NamedKey> keyForName(std::string_view name);

// The keys a media action presses, in order; none for unknown actions and for "seek:…", which is
// recognised but has no key.
std::vector<NamedKey> keysForMediaAction(std::string_view action);

}  // namespace quorbit
