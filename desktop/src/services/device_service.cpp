#include "services/device_service.hpp"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QUrl>

#include <array>
#include <cstring>

#include "services/json_body.hpp"
#include "services/preferences.hpp"
#include "services/server_address.hpp"

QString stateName(ConnectionState state) {
    switch (state) {
        case ConnectionState::waiting: return QStringLiteral("ConnectionState.waiting");
        case ConnectionState::connected: return QStringLiteral("ConnectionState.connected");
        case ConnectionState::offline: return QStringLiteral("ConnectionState.offline");
    }
    return {};
}

namespace {

// What the devices list says about one device; an answer of the wrong shape is `offline`.
ConnectionStatus statusFromList(const QByteArray& body, const QString& deviceId) {
    const auto json = jsonObjectFromBody(body);
    if (!json) return ConnectionStatus::offline();
    const QJsonValue devices = json->value(QStringLiteral("devices"));
    if (devices.isUndefined() || devices.isNull()) return ConnectionStatus::waiting();
    if (!devices.isArray()) return ConnectionStatus::offline();
    const QJsonArray list = devices.toArray();
    for (const QJsonValue& entry : list) {
        if (!entry.isObject()) return ConnectionStatus::offline();
    }
    for (const QJsonValue& entry : list) {
        const QJsonObject device = entry.toObject();
        const QJsonValue id = device.value(QStringLiteral("device_id"));
        if (!id.isString() || id.toString() != deviceId) continue;
        const QJsonValue client = device.value(QStringLiteral("connected_client"));
        if (client.isUndefined() || client.isNull()) return ConnectionStatus::waiting();
        if (!client.isString()) return ConnectionStatus::offline();
        return client.toString().isEmpty() ? ConnectionStatus::waiting() : ConnectionStatus::connected(client.toString());
    }
    return ConnectionStatus::waiting();
}

}  // namespace

DeviceService::DeviceService(QObject* parent) : QObject(parent), http_(new QNetworkAccessManager(this)) {}

QString DeviceService::_generateUUID() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<quint8, 16> bytes{};
    std::memcpy(bytes.data(), words.data(), bytes.size());
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())).toHex();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' +
                               hex.mid(20, 12));
}

std::expected<QString, QString> DeviceService::getOrCreateDeviceId() {
    auto stored = Preferences::deviceId();
    if (!stored || !stored->isEmpty()) return stored;
    const QString id = _generateUUID();
    if (auto saved = Preferences::setDeviceId(id); !saved) return std::unexpected(saved.error());
    return id;
}

QNetworkReply* DeviceService::_fetchStatus(const QString& deviceId, const QString& token,
                                           std::function<void(const ConnectionStatus&)> done) {
    QNetworkRequest request(QUrl(currentEndpoints().server + QStringLiteral("/devices")));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = http_->get(request);
    connect(reply, &QNetworkReply::finished, this, [reply, deviceId, done = std::move(done)] {
        reply->deleteLater();
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!code.isValid()) return done(ConnectionStatus::offline());
        if (code.toInt() != 200) return done(ConnectionStatus::waiting());
        done(statusFromList(reply->readAll(), deviceId));
    });
    return reply;
}

std::unique_ptr<ConnectionPoll> DeviceService::pollConnectionStatus(const QString& deviceId, const QString& token,
                                                                    std::function<void(const ConnectionStatus&)> listener) {
    std::unique_ptr<ConnectionPoll> poll(new ConnectionPoll(this, deviceId, token, std::move(listener)));
    poll->request();
    return poll;
}

ConnectionPoll::ConnectionPoll(DeviceService* service, QString deviceId, QString token,
                               std::function<void(const ConnectionStatus&)> listener)
    : service_(service), deviceId_(std::move(deviceId)), token_(std::move(token)), listener_(std::move(listener)) {
    wait_.setSingleShot(true);
    wait_.setInterval(DeviceService::kPollIntervalMs);
    connect(&wait_, &QTimer::timeout, this, &ConnectionPoll::request);
}

void ConnectionPoll::request() {
    pending_ = service_->_fetchStatus(deviceId_, token_, [this](const ConnectionStatus& status) {
        if (cancelled_) return;
        listener_(status);
        if (!cancelled_) wait_.start();
    });
}

ConnectionPoll::~ConnectionPoll() {
    cancel();
    if (pending_) pending_->abort();  // its answer, if any, is dropped by `cancelled_`
}

void ConnectionPoll::cancel() {
    cancelled_ = true;
    wait_.stop();
}
