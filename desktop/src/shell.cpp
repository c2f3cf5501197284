#include "shell.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdlib>
#include <filesystem>

#include "services/preferences.hpp"
#include "tray_icon.hpp"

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
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return fail(QStringLiteral("no system tray available"));
    // Nothing is created beside the program: under Program Files it could not be.
    const QString programDir = QCoreApplication::applicationDirPath();
    const auto iconFile = findTrayIcon(std::filesystem::path(programDir.toStdU16String()));
    if (!iconFile)
        return fail(QStringLiteral("no tray_icon.png in ") + QDir::toNativeSeparators(programDir + QStringLiteral("/data/assets")));
    const QString iconPath = QString::fromStdU16String(iconFile->u16string());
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
