#include <QApplication>

#include "app/app_flow.hpp"
#include "config.hpp"
#include "quorbit_desktop_app.hpp"
#include "services/auth_service.hpp"
#include "services/certificate_trust.hpp"
#include "services/server_address.hpp"
#include "shell.hpp"
#include "theme.hpp"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    setApplicationIdentity();
    QApplication::setQuitOnLastWindowClosed(true);
    theme::apply();
    if (const auto trusted = trustCertificatesFromEnvironment(); !trusted)
        qWarning().noquote() << "[tls] SSL_CERT_FILE not used:" << trusted.error();

    QuorbitDesktopApp window;
    AppFlow flow(window);
    setUpWindow(window);
    // The account client restores its session before any screen exists.
    const ServiceEndpoints service = currentEndpoints();
    AuthService::instance().initialize(service.authUrl, service.authKey, [&window, &flow] {
        _initTray(window);
        if (startMinimized()) window.showMinimized();
        else window.show();
        flow.begin();
    });
    return app.exec();
}
