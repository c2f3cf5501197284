#include <gtest/gtest.h>

#include <boost/beast/http.hpp>

#include "lan/web_app.hpp"

namespace quorbit {
namespace {

namespace http = boost::beast::http;

http::request<http::string_body> request(std::string target, http::verb method = http::verb::get,
                                         std::string acceptEncoding = "gzip, deflate, br") {
    http::request<http::string_body> r(method, target, 11);
    r.set(http::field::host, "192.0.2.7:6969");
    if (!acceptEncoding.empty()) r.set(http::field::accept_encoding, acceptEncoding);
    return r;
}

std::string header(const http::response<http::string_body>& response, std::string_view name) {
    auto value = response[name];
    return std::string(value.data(), value.size());
}

const WebAsset& hashedScript() {
    for (const auto& asset : webAssets())
        if (asset.hashed && asset.name.ends_with(".js")) return asset;
    throw std::runtime_error("no script in the bundle");
}

TEST(WebApp, AnswersOnlyItsOwnPathsAndLeavesUpgradesAlone) {
    EXPECT_FALSE(webAppResponse(request("/")));
    EXPECT_FALSE(webAppResponse(request("/apple")));
    EXPECT_FALSE(webAppResponse(request("/status")));
    auto upgrade = request("/app/");
    upgrade.set(http::field::connection, "Upgrade");
    upgrade.set(http::field::upgrade, "websocket");
    EXPECT_FALSE(webAppResponse(upgrade));

    struct Case {
        std::string target;
        http::verb method;
        http::status status;
    } cases[] = {
        {"/app", http::verb::get, http::status::moved_permanently},
        {"/app/", http::verb::get, http::status::ok},
        {"/app/?from=qr", http::verb::get, http::status::ok},
        {"/app/index.html", http::verb::get, http::status::ok},
        {"/app/assets/app-000000000000.js", http::verb::get, http::status::not_found},
        {"/app/../status", http::verb::get, http::status::not_found},
        {"/app/", http::verb::post, http::status::method_not_allowed},
    };
    for (const auto& c : cases) {
        auto response = webAppResponse(request(c.target, c.method));
        ASSERT_TRUE(response) << c.target;
        EXPECT_EQ(response->result(), c.status) << c.target;
        EXPECT_EQ(header(*response, "X-Content-Type-Options"), "nosniff") << c.target;
    }
    EXPECT_EQ(header(*webAppResponse(request("/app")), "Location"), "/app/");
    EXPECT_EQ(header(*webAppResponse(request("/app/", http::verb::put)), "Allow"), "GET");
}

TEST(WebApp, IndexIsRevalidatedHashedFilesAreCachedForGood) {
    auto index = *webAppResponse(request("/app/"));
    EXPECT_EQ(header(index, "Cache-Control"), "no-cache");
    EXPECT_EQ(header(index, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(header(index, "Content-Security-Policy").find("connect-src 'self' ws://192.0.2.7:6969 wss://192.0.2.7:6969;"),
              std::string::npos);

    const auto& script = hashedScript();
    auto response = *webAppResponse(request("/app/" + std::string(script.name)));
    EXPECT_EQ(header(response, "Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(header(response, "Content-Type"), "text/javascript; charset=utf-8");
    auto plainIndex = *webAppResponse(request("/app/", http::verb::get, ""));
    EXPECT_NE(plainIndex.body().find(script.name), std::string::npos);
}

TEST(WebApp, GzipOnlyForClientsThatTakeIt) {
    const auto& script = hashedScript();
    std::string target = "/app/" + std::string(script.name);
    struct Case {
        std::string acceptEncoding;
        bool gzipped;
    } cases[] = {{"gzip, deflate, br", true}, {"br;q=1, gzip;q=0.5", true}, {"gzip;q=0", false},
                 {"identity", false},         {"", false}};
    for (const auto& c : cases) {
        auto response = *webAppResponse(request(target, http::verb::get, c.acceptEncoding));
        EXPECT_EQ(header(response, "Content-Encoding"), c.gzipped ? "gzip" : "") << c.acceptEncoding;
        EXPECT_EQ(response.body(), c.gzipped ? script.gzipped : script.body) << c.acceptEncoding;
    }
}

TEST(WebApp, AHostFitForNoHeaderIsLeftOutOfThePolicy) {
    auto r = request("/app/");
    r.set(http::field::host, "evil.example\"; script-src *");
    auto csp = header(*webAppResponse(r), "Content-Security-Policy");
    EXPECT_NE(csp.find("connect-src 'self';"), std::string::npos);
    EXPECT_EQ(csp.find("evil"), std::string::npos);
}

}  // namespace
}  // namespace quorbit
