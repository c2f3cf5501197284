#pragma once
// Who may open a signaling socket, decided from the upgrade request before the WebSocket exists:
//   /ws/device?device_id=&token=&name=&platform=&pairing_code=   a device of the token's account
//   /ws/phone?device_id=&token=[&name=]                           a phone of the same account
//   /ws/phone?pairing_code=[&name=]                               a phone that knows the device's code
// A refusal is an HTTP answer; an admission wires the socket into the hub once it is open.
#include <functional>
#include <memory>
#include <optional>

#include "http_util.hpp"
#include "services.hpp"
#include "signaling_peer.hpp"

namespace quorbit::server {

struct Admission {
    std::optional<Response> refusal;
    std::function<void(std::shared_ptr<SignalingPeer>)> attach;
};

bool isSignalingPath(std::string_view path);

// `done` may run on any thread.
void admitSignaling(Services& services, const Request& request, const Client& client,
                    std::function<void(Admission)> done);

}  // namespace quorbit::server
