#include "services/launch_at_login.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kEntryName = QStringLiteral("Quorbit");

#ifndef Q_OS_WIN
// The Exec key's quoting: the path in double quotes, with `"`, `` ` ``, `$` and `\` escaped.
QString quotedForExec(const QString& path) {
    QString out;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}
#endif

}  // namespace

bool setLaunchAtLogin(bool enabled) {
    const QString program = QCoreApplication::applicationFilePath();
#ifdef Q_OS_WIN
    QSettings run(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"), QSettings::NativeFormat);
    if (enabled) run.setValue(kEntryName, QLatin1Char('"') + QDir::toNativeSeparators(program) + QLatin1Char('"'));
    else run.remove(kEntryName);
    run.sync();
    return run.status() == QSettings::NoError;
#else
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    const QString path = folder + QStringLiteral("/quorbit_desktop.desktop");
    if (!enabled) return !QFile::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(folder)) return false;
    QFile entry(path);
    if (!entry.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + kEntryName +
                         QStringLiteral("\nComment=Control this PC from your phone\nExec=") + quotedForExec(program) +
                         QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    return entry.write(text.toUtf8()) > 0 && entry.flush();
#endif
}
