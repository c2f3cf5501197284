#include "core/status.hpp"

namespace quorbit {

void StatusValues::setPairingCode(std::string code) {
    std::lock_guard lock(statusMu);
    values_.pairingCode = std::move(code);
}

void StatusValues::addConnectedClients(std::int64_t delta) {
    std::lock_guard lock(statusMu);
    values_.connectedClients += delta;
}

void StatusValues::setClientName(std::string name) {
    std::lock_guard lock(statusMu);
    values_.clientName = std::move(name);
}

StatusSnapshot StatusValues::snapshot() const {
    std::lock_guard lock(statusMu);
    return values_;
}

StatusValues& statusValues() {
    static StatusValues values;
    return values;
}

const char* agentVersion() { return QUORBIT_VERSION; }

const char* releaseVersion() { return QUORBIT_RELEASE; }

}  // namespace quorbit
