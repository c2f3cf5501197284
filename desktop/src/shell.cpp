#include "shell.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdlib>

#include "services/preferences.hpp"

void setUpWindow(QWidget& window) {
    window.setWindowTitle(QStringLiteral("Quorbit"));
    window.resize(480, 680);
    window.setMinimumSize(400, 560);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

QSystemTrayIcon* _initTray(QWidget& window) {
    auto fail = [](const QString& error) -> QSystemTrayIcon* {
        qInfo().noquote() << "Tray init error: " + error;
        return nullptr;
    };
    // An installed companion finds its icon under share/quorbit next to bin/; a build keeps it beside
    // the executable.
    const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quorbit/assets");
    const QString assets = QFileInfo::exists(installed + QStringLiteral("/tray_icon.png"))
        ? QDir::cleanPath(installed)
        : QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets");
    if (!QDir().mkpath(assets)) return fail(QStringLiteral("cannot create ") + QDir::toNativeSeparators(assets));
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return fail(QStringLiteral("no system tray available"));
    const QString iconPath = assets + QStringLiteral("/tray_icon.png");
    const QIcon icon(iconPath);
    if (icon.availableSizes().isEmpty()) return fail(QStringLiteral("cannot read ") + QDir::toNativeSeparators(iconPath));

    auto* tray = new QSystemTrayIcon(icon, &window);
    tray->setToolTip(QStringLiteral("Quorbit"));
    auto* menu = new QMenu(&window);
    QObject::connect(menu->addAction(QStringLiteral("Open Quorbit")), &QAction::triggered, &window, [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    menu->addSeparator();
    // Ends this process only, at once; the agent is not waited for.
    QObject::connect(menu->addAction(QStringLiteral("Quit Quorbit")), &QAction::triggered, [] { std::_Exit(0); });
    tray->setContextMenu(menu);
    tray->show();
    return tray;
}

bool startMinimized() { return Preferences::value(Preferences::Switch::startMinimized, false); }
