#pragma once
// The browser remote: its files are bundled at build time and served under /app/ from memory.
#include <optional>
#include <span>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace quorbit {

struct WebAsset {
    std::string_view name;  // path below /app/
    std::string_view contentType;
    std::string_view body;
    std::string_view gzipped;
    bool hashed;  // the name carries a hash of the content: cacheable for good
};

// Defined by the source that the build generates from agent/web.
std::span<const WebAsset> webAssets();

// The answer for a request below /app, or nothing when the request is not the page's: another
// path, or a WebSocket upgrade, which keeps its usual road.
std::optional<boost::beast::http::response<boost::beast::http::string_body>> webAppResponse(
    const boost::beast::http::request<boost::beast::http::string_body>& request);

}  // namespace quorbit
