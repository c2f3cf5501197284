#pragma once
// The companion's per-user preference store: every key it reads or writes is named here once.
#include <QString>

#include <expected>

class Preferences {
public:
    enum class Switch { launchAtLogin, startMinimized, showNotifications };

    // A stored switch, or `whenAbsent` before anything was stored: the start-up and the settings
    // screen read `startMinimized` with different defaults.
    static bool value(Switch which, bool whenAbsent);
    static void set(Switch which, bool on);

    // The server the person chose; empty when none was chosen (the build's own is used then).
    static QString server();
    // Stores an address `validateServerUrl` accepted; empty forgets the choice.
    static void setServer(const QString& url);

    // Shown by the settings screen when some other writer has stored it.
    static QString signalingUrl(const QString& whenAbsent);

    // Empty when none was stored yet; an error when the store cannot be read.
    static std::expected<QString, QString> deviceId();
    static std::expected<void, QString> setDeviceId(const QString& id);
};
