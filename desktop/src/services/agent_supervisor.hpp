#pragma once
// Runs the agent for as long as the pairing screen is wanted and tells what it shows: the agent's
// code and address, and whether a phone is connected (from the agent's /status every 3 s and,
// when signed in, from the service's devices list). Owned by the application, not by a screen.
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "services/agent_service.hpp"
#include "services/device_service.hpp"

class AgentSupervisor : public QObject {
    Q_OBJECT
public:
    static constexpr int kAgentPollMs = 3000;

    explicit AgentSupervisor(QObject* parent = nullptr);
    ~AgentSupervisor() override;

    // Starts the agent; signed in and not LAN-only, with this PC's device id and the devices poll.
    void start(bool lanOnly);
    // Stops the agent and starts it again with the same device id (the "Disconnect" button).
    void restart();
    // Stops the agent and every poll; `done` runs once the agent has exited.
    void stop(std::function<void()> done = {});

    AgentService& agent() { return *agent_; }
    const ConnectionStatus& connectionStatus() const { return connection_; }

signals:
    // The agent's code, address or state changed.
    void agentChanged();
    void connectionChanged(const ConnectionStatus& status);

private:
    void _pollAgentStatus();
    void _setConnectionStatus(const ConnectionStatus& status);

    AgentService* agent_;
    DeviceService* devices_;
    ConnectionStatus connection_;
    std::optional<QString> deviceId_;
    std::unique_ptr<ConnectionPoll> cloudSubscription_;
    QTimer pollTimer_;
};
