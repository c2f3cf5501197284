#include "services/agent_supervisor.hpp"

#include <QJsonObject>
#include <QPointer>

#include "services/auth_service.hpp"

AgentSupervisor::AgentSupervisor(QObject* parent)
    : QObject(parent), agent_(new AgentService(this)), devices_(new DeviceService(this)) {
    connect(agent_, &AgentService::statusChanged, this, &AgentSupervisor::agentChanged);
    connect(agent_, &AgentService::reachNoticeChanged, this, &AgentSupervisor::agentChanged);
    pollTimer_.setInterval(kAgentPollMs);
    connect(&pollTimer_, &QTimer::timeout, this, &AgentSupervisor::_pollAgentStatus);
}

AgentSupervisor::~AgentSupervisor() {
    cloudSubscription_.reset();
    pollTimer_.stop();
    agent_->dispose();
}

void AgentSupervisor::start(bool lanOnly) {
    _setConnectionStatus(ConnectionStatus::waiting());
    deviceId_.reset();
    const auto token = AuthService::instance().accessToken();
    if (token && !lanOnly) {
        const auto id = devices_->getOrCreateDeviceId();
        if (id) deviceId_ = *id;
        else qInfo().noquote() << "[device] no device id:" << id.error();
        if (deviceId_) {
            // The devices list can only report a connection; its end comes from the agent poll.
            cloudSubscription_ = devices_->pollConnectionStatus(*deviceId_, *token, [this](const ConnectionStatus& status) {
                if (connection_.state != ConnectionState::connected && status.state == ConnectionState::connected)
                    _setConnectionStatus(status);
            });
        }
    }
    QPointer<AgentSupervisor> self(this);
    agent_->start(deviceId_, token, [self] {
        if (self) self->pollTimer_.start();
    });
}

void AgentSupervisor::restart() {
    QPointer<AgentSupervisor> self(this);
    agent_->stop([self] {
        if (self) self->agent_->start(self->deviceId_, AuthService::instance().accessToken());
    });
}

void AgentSupervisor::stop(std::function<void()> done) {
    cloudSubscription_.reset();
    pollTimer_.stop();
    agent_->stop(std::move(done));
}

void AgentSupervisor::_pollAgentStatus() {
    QPointer<AgentSupervisor> self(this);
    agent_->fetchStatus([self](const std::optional<QJsonObject>& report) {
        if (!self || !report) return;
        const bool connected = report->value(QStringLiteral("connected")) == QJsonValue(true);
        QString name = report->value(QStringLiteral("client_name")).toString();
        if (connected) {
            if (name.isEmpty()) name = QStringLiteral("Phone");
            if (self->connection_ == ConnectionStatus::connected(name)) return;
            self->_setConnectionStatus(ConnectionStatus::connected(name));
        } else if (self->connection_.state == ConnectionState::connected) {
            self->_setConnectionStatus(ConnectionStatus::waiting());
        }
    });
}

void AgentSupervisor::_setConnectionStatus(const ConnectionStatus& status) {
    connection_ = status;
    emit connectionChanged(status);
}
