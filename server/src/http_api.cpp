#include "http_api.hpp"

#include <boost/json.hpp>

#include "lan/web_app.hpp"
#include "secrets.hpp"

namespace quorbit::server {

namespace json = boost::json;

namespace {

json::object sessionJson(const Session& session) {
    return {{"access_token", session.accessToken},
            {"token_type", "bearer"},
            {"expires_in", session.expiresIn},
            {"expires_at", session.expiresAt},
            {"refresh_token", session.refreshToken},
            {"user", json::object{{"id", session.userId}, {"email", session.email}}}};
}

Response authErrorResponse(const Request& request, const AuthError& error) {
    auto response = errorResponse(request, error.status, error.code, error.message);
    if (error.retryAfter > 0) response.set(http::field::retry_after, std::to_string(error.retryAfter));
    return response;
}

template <class T>
Response answer(const Request& request, const AuthResult<T>& result, auto&& onSuccess) {
    if (!result) return authErrorResponse(request, result.error());
    return onSuccess();
}

// {"email": ..., "password": ...} or {"refresh_token": ...}: strings of a flat object.
std::optional<json::object> bodyObject(const Request& request) {
    json::parse_options options;
    options.max_depth = 2;
    boost::system::error_code ec;
    auto value = json::parse(request.body(), ec, {}, options);
    if (ec || !value.is_object()) return std::nullopt;
    return value.as_object();
}

std::string stringField(const json::object& object, const char* key) {
    const auto* value = object.if_contains(key);
    return value && value->is_string() ? std::string(value->get_string()) : std::string();
}

// Runs `work` on the work pool; a full queue is a 503 at once.
void offload(Services& services, const Request& request, std::function<void(Response)> done,
             std::function<Response()> work) {
    bool queued = services.work.submit([done, work = std::move(work)] { done(work()); });
    if (!queued) done(errorResponse(request, 503, "busy", "The server is busy. Try again in a moment."));
}

void handleAuth(Services& services, const Request& request, const Client& client, std::string_view path,
                std::function<void(Response)> done) {
    if (request.method() != http::verb::post) return done(errorResponse(request, 405, "method_not_allowed", "Use POST."));
    const auto& key = services.config.publishableKey;
    if (!key.empty()) {
        auto given = request["apikey"];
        if (!sameSecret(std::string_view(given.data(), given.size()), key))
            return done(errorResponse(request, 401, "invalid_api_key", "Invalid API key"));
    }
    auto& accounts = services.accounts;
    if (path == "/auth/v1/logout") {
        return offload(services, request, done, [&accounts, request] {
            auto result = accounts.logOut(bearerToken(request));
            return answer(request, result, [&] { return emptyResponse(request, http::status::no_content); });
        });
    }
    auto body = bodyObject(request);
    if (!body) return done(errorResponse(request, 400, "bad_json", "The body must be a JSON object."));
    auto grant = queryOf(request).value_or(std::map<std::string, std::string>{})["grant_type"];
    std::function<AuthResult<Session>()> call;
    if (path == "/auth/v1/signup") {
        call = [&accounts, email = stringField(*body, "email"), password = stringField(*body, "password"),
                sender = client.sender] { return accounts.signUp(email, password, sender); };
    } else if (path == "/auth/v1/token" && grant == "password") {
        call = [&accounts, email = stringField(*body, "email"), password = stringField(*body, "password"),
                sender = client.sender] { return accounts.signIn(email, password, sender); };
    } else if (path == "/auth/v1/token" && grant == "refresh_token") {
        call = [&accounts, token = stringField(*body, "refresh_token")] { return accounts.refresh(token); };
    } else {
        return done(errorResponse(request, 404, "not_found", "No such account call."));
    }
    offload(services, request, done, [request, call = std::move(call)] {
        auto result = call();
        return answer(request, result, [&] { return jsonResponse(request, http::status::ok, sessionJson(*result)); });
    });
}

json::array devicesJson(Services& services, const std::string& accountId, const std::vector<DeviceRecord>& devices) {
    auto presence = services.hub.presenceOf(accountId);
    json::array list;
    for (const auto& device : devices) {
        auto online = presence.find(device.id);
        json::value client = nullptr;
        if (online != presence.end() && !online->second.connectedClient.empty())
            client = online->second.connectedClient;
        list.push_back(json::object{{"device_id", device.id},
                                    {"name", device.name},
                                    {"platform", device.platform},
                                    {"online", online != presence.end()},
                                    {"connected_client", client},
                                    {"last_seen_at", device.lastSeenAt}});
    }
    return list;
}

void handleSignedIn(Services& services, const Request& request, std::string_view path,
                    std::function<void(Response)> done) {
    if (request.method() != http::verb::get) return done(errorResponse(request, 405, "method_not_allowed", "Use GET."));
    bool devices = path == "/devices";
    offload(services, request, done, [&services, request, devices] {
        auto claims = services.accounts.authenticate(bearerToken(request));
        return answer(request, claims, [&] {
            if (!devices)
                return jsonResponse(request, http::status::ok,
                                    json::object{{"ice_servers", services.iceServers.forSession(claims->accountId, unixNow())}});
            auto list = services.store.devicesOf(claims->accountId);
            if (!list) return errorResponse(request, 500, "unexpected_failure", "The service failed. Please try again.");
            return jsonResponse(request, http::status::ok,
                                json::object{{"devices", devicesJson(services, claims->accountId, *list)}});
        });
    });
}

}  // namespace

void handleHttp(Services& services, const Request& request, const Client& client, std::function<void(Response)> done) {
    auto path = pathOf(request);
    if (path.starts_with("/auth/v1/")) return handleAuth(services, request, client, path, std::move(done));
    if (path == "/devices" || path == "/ice-servers") return handleSignedIn(services, request, path, std::move(done));
    if (auto page = quorbit::webAppResponse(request)) return done(std::move(*page));
    if (path == "/health") return done(jsonResponse(request, http::status::ok, json::object{{"status", "ok"}}));
    if (path == "/") {
        auto response = emptyResponse(request, http::status::found);
        response.set(http::field::location, "/app/");
        return done(std::move(response));
    }
    done(errorResponse(request, 404, "not_found", "Not found."));
}

}  // namespace quorbit::server
