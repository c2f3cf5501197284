#include "http_util.hpp"

#include <boost/json.hpp>

namespace quorbit::server {

namespace {

constexpr size_t kMaxQueryPairs = 16;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') out += ' ';
        else if (text[i] != '%') out += text[i];
        else {
            if (i + 2 >= text.size()) return std::nullopt;
            int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += char(high * 16 + low);
            i += 2;
        }
    }
    return out;
}

void secure(Response& response) {
    response.set("X-Content-Type-Options", "nosniff");
    response.set(http::field::cache_control, "no-store");
}

}  // namespace

Response jsonResponse(const Request& request, http::status status, const boost::json::value& body) {
    Response response(status, request.version());
    response.set(http::field::content_type, "application/json");
    secure(response);
    response.body() = boost::json::serialize(body);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
}

Response emptyResponse(const Request& request, http::status status) {
    Response response(status, request.version());
    secure(response);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
}

Response errorResponse(const Request& request, int status, std::string_view code, std::string_view message) {
    return jsonResponse(request, http::int_to_status(unsigned(status)),
                        boost::json::object{{"code", status}, {"error_code", code}, {"msg", message}});
}

std::string_view pathOf(const Request& request) {
    std::string_view target(request.target().data(), request.target().size());
    return target.substr(0, target.find('?'));
}

std::optional<std::map<std::string, std::string>> queryOf(const Request& request) {
    std::string_view target(request.target().data(), request.target().size());
    std::map<std::string, std::string> query;
    auto mark = target.find('?');
    if (mark == std::string_view::npos) return query;
    std::string_view rest = target.substr(mark + 1);
    while (!rest.empty()) {
        auto amp = rest.find('&');
        auto pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty()) continue;
        if (query.size() == kMaxQueryPairs) return std::nullopt;
        auto equals = pair.find('=');
        auto key = percentDecoded(pair.substr(0, equals));
        auto value = percentDecoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!key || !value) return std::nullopt;
        query[*key] = *value;
    }
    return query;
}

std::string bearerToken(const Request& request) {
    std::string_view header(request[http::field::authorization].data(), request[http::field::authorization].size());
    constexpr std::string_view kScheme = "Bearer ";
    if (header.size() <= kScheme.size()) return {};
    std::string scheme(header.substr(0, kScheme.size()));
    for (auto& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "bearer ") return {};
    return std::string(header.substr(kScheme.size()));
}

}  // namespace quorbit::server
