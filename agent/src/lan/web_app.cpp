#include "lan/web_app.hpp"

#include <algorithm>

#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "core/text.hpp"

namespace quorbit {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view kPrefix = "/app";

// A Host value fit to repeat in a header: a name or address with an optional port.
bool plainHost(std::string_view host) {
    return !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == ':' || c == '[' || c == ']';
    });
}

// Only the page's own origin: its script and style files and its WebSocket. The ws: and wss: forms
// (the agent's plain page, the server's HTTPS one) are named too for browsers whose 'self' does not
// yet cover WebSocket URLs. Inline style elements
// are allowed, never inline script: the terminal widget sizes and colours its rows with them.
std::string securityPolicy(std::string_view host) {
    std::string connect = "'self'";
    if (plainHost(host)) connect += " ws://" + std::string(host) + " wss://" + std::string(host);
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; "
           "connect-src " + connect + "; object-src 'none'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whether gzip is listed with a weight above zero ("gzip", "gzip;q=0.5"); names and parameters in
// any letter case. A weight of zero ("gzip;q=0") refuses it.
bool acceptsGzip(std::string_view acceptEncoding) {
    bool accepted = false;
    while (!acceptEncoding.empty()) {
        auto comma = acceptEncoding.find(',');
        std::string_view element = acceptEncoding.substr(0, comma);
        acceptEncoding.remove_prefix(comma == std::string_view::npos ? acceptEncoding.size() : comma + 1);
        auto semicolon = element.find(';');
        if (toLowerAscii(trimmed(element.substr(0, semicolon))) != "gzip") continue;
        bool weighted = true;
        for (auto params = semicolon == std::string_view::npos ? std::string_view() : element.substr(semicolon + 1);
             !params.empty();) {
            auto next = params.find(';');
            std::string param = toLowerAscii(trimmed(params.substr(0, next)));
            params.remove_prefix(next == std::string_view::npos ? params.size() : next + 1);
            if (param.starts_with("q=")) weighted = param.find_first_of("123456789", 2) != std::string::npos;
        }
        accepted = weighted;
    }
    return accepted;
}

http::response<http::string_body> plain(const http::request<http::string_body>& request, http::status status) {
    http::response<http::string_body> response(status, request.version());
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set("X-Content-Type-Options", "nosniff");
    response.body() = std::string(http::obsolete_reason(status)) + "\n";
    return response;
}

}  // namespace

std::optional<http::response<http::string_body>> webAppResponse(const http::request<http::string_body>& request) {
    std::string_view target(request.target().data(), request.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    if (!path.starts_with(kPrefix)) return std::nullopt;
    std::string_view rest = path.substr(kPrefix.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    if (boost::beast::websocket::is_upgrade(request)) return std::nullopt;

    std::optional<http::response<http::string_body>> response;
    if (request.method() != http::verb::get) {
        response = plain(request, http::status::method_not_allowed);
        response->set(http::field::allow, "GET");
    } else if (rest.empty()) {
        response = plain(request, http::status::moved_permanently);
        response->set(http::field::location, "/app/");
    } else {
        std::string_view name = rest.substr(1);
        if (name.empty()) name = "index.html";
        auto assets = webAssets();
        auto found = std::find_if(assets.begin(), assets.end(), [&](const WebAsset& a) { return a.name == name; });
        if (found == assets.end()) {
            response = plain(request, http::status::not_found);
        } else {
            response.emplace(http::status::ok, request.version());
            response->set(http::field::content_type, found->contentType);
            response->set("X-Content-Type-Options", "nosniff");
            response->set(http::field::cache_control,
                          found->hashed ? "public, max-age=31536000, immutable" : "no-cache");
            response->set(http::field::vary, "Accept-Encoding");
            std::string_view host(request[http::field::host].data(), request[http::field::host].size());
            response->set("Content-Security-Policy", securityPolicy(host));
            response->set("Referrer-Policy", "no-referrer");
            std::string_view encoding(request[http::field::accept_encoding].data(),
                                      request[http::field::accept_encoding].size());
            if (acceptsGzip(encoding)) {
                response->set(http::field::content_encoding, "gzip");
                response->body() = found->gzipped;
            } else {
                response->body() = found->body;
            }
        }
    }
    response->keep_alive(request.keep_alive());
    response->prepare_payload();
    return response;
}

}  // namespace quorbit
