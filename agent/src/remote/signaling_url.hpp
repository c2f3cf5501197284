#pragma once
// Where the signaling connection goes: the device URL, its parts, and the proxy (if any) that
// the usual environment variables name for it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorbit {

struct DeviceURLFields {
    std::string deviceID;
    std::string token;
    std::string name;
    std::string platform;
    std::string pairingCode;
};

// https:// -> wss://, http:// -> ws://, then "/ws/device?..." with the values inserted as they are.
std::string deviceURL(std::string_view signalingURL, const DeviceURLFields& fields);

// This PC's host name, or "Desktop" when it has none.
std::string deviceName();

struct URLParts {
    std::string scheme;  // lower case
    std::string userinfo;
    std::string host;    // without brackets around an IPv6 address
    std::string port;    // the scheme's default when the URL names none
    std::string target;  // path and query, at least "/"
    bool secure() const { return scheme == "wss" || scheme == "https"; }
    std::string hostPort() const;  // host:port, IPv6 in brackets
};

Result<URLParts> parseURL(std::string_view url);

using EnvironmentLookup = std::function<std::string(const char* name)>;
std::string processEnvironment(const char* name);

// The proxy for a ws/wss URL: HTTPS_PROXY for wss, HTTP_PROXY for ws (upper or lower case),
// none for hosts NO_PROXY lists and never for loopback. A proxy URL without a scheme is http.
Result<std::optional<URLParts>> proxyFor(const URLParts& target, const EnvironmentLookup& environment);

}  // namespace quorbit
