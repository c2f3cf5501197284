#pragma once
// What every fuzz target checks besides the sanitizers: an invariant broken stops the run with
// its name, and libFuzzer keeps the input that broke it.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/utf8.hpp"

namespace quorbit::fuzz {

inline void require(bool holds, const char* invariant) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

inline bool isUtf8(std::string_view text) { return sanitizeUtf8(text) == text; }

}  // namespace quorbit::fuzz
