#include <QApplication>

#include "app/app_flow.hpp"
#include "config.hpp"
#include "quorbit_desktop_app.hpp"
#include "services/auth_service.hpp"
#include "shell.hpp"
#include "theme.hpp"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    setApplicationIdentity();
    QApplication::setQuitOnLastWindowClosed(true);
    theme::apply();

    QuorbitDesktopApp window;
    AppFlow flow(window);
    setUpWindow(window);
    // The account client restores its session before any screen exists.
    AuthService::instance().initialize(config().authUrl, config().authKey, [&window, &flow] {
        _initTray(window);
        if (startMinimized()) window.showMinimized();
        else window.show();
        flow.begin();
    });
    return app.exec();
}
