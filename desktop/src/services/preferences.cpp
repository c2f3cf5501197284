#include "services/preferences.hpp"

#include <QSettings>

namespace {

QString keyOf(Preferences::Switch which) {
    switch (which) {
    case Preferences::Switch::launchAtLogin: return QStringLiteral("launch_at_login");
    case Preferences::Switch::startMinimized: return QStringLiteral("start_minimized");
    case Preferences::Switch::showNotifications: return QStringLiteral("show_notifications");
    }
    return {};
}

const QString kServer = QStringLiteral("server_url");
const QString kSignalingUrl = QStringLiteral("signaling_url");
const QString kDeviceId = QStringLiteral("device_id");

}  // namespace

bool Preferences::value(Switch which, bool whenAbsent) { return QSettings().value(keyOf(which), whenAbsent).toBool(); }

void Preferences::set(Switch which, bool on) {
    QSettings prefs;
    prefs.setValue(keyOf(which), on);
    prefs.sync();
}

QString Preferences::server() { return QSettings().value(kServer).toString(); }

void Preferences::setServer(const QString& url) {
    QSettings prefs;
    if (url.isEmpty()) prefs.remove(kServer);
    else prefs.setValue(kServer, url);
    prefs.sync();
}

QString Preferences::signalingUrl(const QString& whenAbsent) {
    return QSettings().value(kSignalingUrl, whenAbsent).toString();
}

std::expected<QString, QString> Preferences::deviceId() {
    QSettings prefs;
    const QString stored = prefs.value(kDeviceId).toString();
    if (stored.isEmpty() && prefs.status() != QSettings::NoError)
        return std::unexpected(QStringLiteral("read preferences: format error"));
    return stored;
}

std::expected<void, QString> Preferences::setDeviceId(const QString& id) {
    QSettings prefs;
    prefs.setValue(kDeviceId, id);
    prefs.sync();
    if (prefs.status() != QSettings::NoError)
        return std::unexpected(QStringLiteral("store device id: cannot write preferences"));
    return {};
}
