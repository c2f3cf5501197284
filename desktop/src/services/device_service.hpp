#pragma once
// This PC's device id, and whether the service's devices list reports a phone connected to it.
#include <QMetaType>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

enum class ConnectionState { waiting, connected, offline };

QString stateName(ConnectionState state);  // "ConnectionState.waiting"

struct ConnectionStatus {
    ConnectionState state = ConnectionState::waiting;
    std::optional<QString> clientName;  // only in `connected` records

    static ConnectionStatus waiting() { return {}; }
    static ConnectionStatus offline() { return {ConnectionState::offline, std::nullopt}; }
    static ConnectionStatus connected(const QString& clientName) { return {ConnectionState::connected, clientName}; }
    bool operator==(const ConnectionStatus&) const = default;
};
Q_DECLARE_METATYPE(ConnectionStatus)

// A running devices-list poll; destroying it (or `cancel`) stops the poll and drops a late answer.
class ConnectionPoll : public QObject {
    Q_OBJECT
public:
    ~ConnectionPoll() override;
    void cancel();

private:
    friend class DeviceService;
    ConnectionPoll(class DeviceService* service, QString deviceId, QString token,
                   std::function<void(const ConnectionStatus&)> listener);
    void request();

    class DeviceService* service_;
    QString deviceId_;
    QString token_;
    std::function<void(const ConnectionStatus&)> listener_;
    QTimer wait_;
    QPointer<QNetworkReply> pending_;
    bool cancelled_ = false;
};

class DeviceService : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 10'000;

    explicit DeviceService(QObject* parent = nullptr);

    // The stored id, made and stored on first use; an error when the preference store fails.
    std::expected<QString, QString> getOrCreateDeviceId();
    // First request at once, the next one 10 s after each answer.
    std::unique_ptr<ConnectionPoll> pollConnectionStatus(const QString& deviceId, const QString& token,
                                                         std::function<void(const ConnectionStatus&)> listener);
    // Never fails: the outcome is always a status. Returns the request so a poll can drop it.
    QNetworkReply* _fetchStatus(const QString& deviceId, const QString& token,
                                std::function<void(const ConnectionStatus&)> done);
    static QString _generateUUID();

private:
    QNetworkAccessManager* http_;
};
