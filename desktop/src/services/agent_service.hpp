#pragma once
// Runs quorbit-agent as a child process, reads its pairing code and LAN address from its output and
// asks its /status endpoint whether a phone is connected.
#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AgentStopSignal;
class QNetworkAccessManager;
class QProcess;

enum class AgentState { stopped, starting, ready, error };

QString stateName(AgentState state);  // "AgentState.ready"

struct AgentStatus {
    AgentState state = AgentState::stopped;
    std::optional<QString> pairingCode;   // only in `ready` records
    std::optional<QString> lanIp;         // may be absent in a `ready` record
    std::optional<QString> errorMessage;  // only in `error` records

    static AgentStatus ready(const QString& pairingCode, const std::optional<QString>& lanIp);
    static AgentStatus failed(const QString& message);
};
Q_DECLARE_METATYPE(AgentStatus)

class AgentService : public QObject {
    Q_OBJECT
public:
    static constexpr int kAgentPort = 6969;
    // How long a stop waits for the agent's own end before it ends the agent by force.
    static constexpr int kStopGraceMs = 2000;

    explicit AgentService(QObject* parent = nullptr);
    ~AgentService() override;

    // Completes (calls `done`) once the agent has been launched or the attempt has failed.
    void start(const std::optional<QString>& deviceId, const std::optional<QString>& token,
               std::function<void()> done = {});
    // Announces `stopped` at once, then completes when the process has exited.
    void stop(std::function<void()> done = {});
    // The agent's /status report, or nothing when it cannot be had.
    void fetchStatus(std::function<void(std::optional<QJsonObject>)> done);
    // Stops the agent without waiting and drops every listener.
    void dispose();

    const AgentStatus& status() const { return status_; }
    const std::optional<QString>& pairingCode() const { return pairingCode_; }
    const std::optional<QString>& lanIp() const { return lanIp_; }
    // What the agent found keeps phones out (the firewall on this network), for the person to read.
    const std::optional<QString>& reachNotice() const { return reachNotice_; }

    static QString _agentBinaryPath();
    void _setStatus(const AgentStatus& status);
    void _parseLine(const QString& chunk);

signals:
    // Every new status, after it has been stored.
    void statusChanged(const AgentStatus& status);
    // The reach notice came or went.
    void reachNoticeChanged();

private:
    void _launch(const std::optional<QString>& deviceId, const std::optional<QString>& token,
                 std::function<void()> done);
    void _readFrom(QProcess* process, bool standardError);

    QProcess* process_ = nullptr;
    std::shared_ptr<AgentStopSignal> stopSignal_;  // Windows: the running agent's stop channel
    AgentStatus status_;
    std::optional<QString> pairingCode_;
    std::optional<QString> lanIp_;
    std::optional<QString> reachNotice_;
    QNetworkAccessManager* http_;
};
