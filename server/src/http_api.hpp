#pragma once
// The HTTP routes:
//   POST /auth/v1/signup                         {email, password} → a session
//   POST /auth/v1/token?grant_type=password      {email, password} → a session
//   POST /auth/v1/token?grant_type=refresh_token {refresh_token}   → a new session (the old token is spent)
//   POST /auth/v1/logout                         bearer → 204, the session ends
//   GET  /devices                                bearer → {"devices": [...]}
//   GET  /ice-servers                            bearer → {"ice_servers": [...]}
//   GET  /app/...                                the browser remote
//   GET  /health                                 {"status":"ok"}
#include <functional>

#include "http_util.hpp"
#include "services.hpp"

namespace quorbit::server {

// `done` may run on any thread.
void handleHttp(Services& services, const Request& request, const Client& client, std::function<void(Response)> done);

}  // namespace quorbit::server
