#pragma once
// The request and answer types of the server and the small pieces every route uses.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/value.hpp>

namespace quorbit::server {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Who sent a request, as limits count it.
struct Client {
    boost::asio::ip::address address;
    std::string sender;  // loopback as one, IPv6 by its /64
};

Response jsonResponse(const Request& request, http::status status, const boost::json::value& body);
Response emptyResponse(const Request& request, http::status status);
// {"code":N,"error_code":code,"msg":message}, the shape account clients read.
Response errorResponse(const Request& request, int status, std::string_view code, std::string_view message);

std::string_view pathOf(const Request& request);
// The query's keys and values, percent-decoded; nothing when it is malformed or too large.
std::optional<std::map<std::string, std::string>> queryOf(const Request& request);
// The token of "Authorization: Bearer <token>", empty when there is none.
std::string bearerToken(const Request& request);

}  // namespace quorbit::server
