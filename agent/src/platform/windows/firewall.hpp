#pragma once
// What the firewall of this PC lets through, as Windows' own firewall interface tells it.
#include <string>
#include <vector>

namespace quorbit {

// The kinds of network ("Public", "Domain", "Private") Windows is on now that the named rule does
// not cover; empty when it covers them all or when the firewall cannot be asked. A rule that
// cannot be read is taken as the installer makes it: private networks only.
std::vector<std::string> firewallProfilesNotCovered(const std::string& ruleName);

}  // namespace quorbit
