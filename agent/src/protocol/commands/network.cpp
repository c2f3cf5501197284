// The network: Wi-Fi on or off.
#include "core/log.hpp"
#include "protocol/command.hpp"

namespace quorbit {
namespace {

struct WifiSwitch {
    bool enabled = false;
    void fields(RequestFields& f) { f.flag("enabled", enabled); }
};

void sendWifiState(CommandContext& c, const NoFields&) {
    auto enabled = c.platform.network->GetWiFiState();
    if (!enabled) return c.respondError(enabled.error());
    c.respond({{"type", "wifi_status"}, {"enabled", *enabled}});
}

void switchWifi(CommandContext& c, const WifiSwitch& r) {
    logf("[HANDLER] Setting WiFi: {}", r.enabled);
    if (auto done = c.platform.network->SetWiFi(r.enabled); !done) return c.respondError(done.error());
    c.respond({{"type", "wifi_status"}, {"enabled", r.enabled}});
}

}  // namespace

namespace commands {

CommandList network() {
    return {
        {"get_wifi", sendWifiState},
        {"wifi_toggle", switchWifi},
    };
}

}  // namespace commands
}  // namespace quorbit
