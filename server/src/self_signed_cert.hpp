#pragma once
// A certificate for trying the server out: self-signed, P-256, valid for a year, for localhost,
// 127.0.0.1, ::1, this machine's name and its addresses.
#include <string>
#include <vector>

#include "core/error.hpp"

namespace quorbit::server {

// localhost, the host name and every address of this machine (loopback included, link-local not).
std::vector<std::string> localNames();

// Writes certPath and keyPath (the key readable by the owner only).
Status writeSelfSignedCert(const std::string& certPath, const std::string& keyPath, const std::vector<std::string>& names);

}  // namespace quorbit::server
