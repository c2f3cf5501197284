#pragma once
// The Windows path policy: a leading tilde is the profile directory, and nothing outside it is
// reached.
#include <string>

#include "core/error.hpp"

namespace quorbit {

std::string expandPathWindows(const std::string& path);
Status validatePathWindows(const std::string& path);

}  // namespace quorbit
