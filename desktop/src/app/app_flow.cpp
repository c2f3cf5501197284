#include "app/app_flow.hpp"

#include <QPointer>

#include "pages/login_page.hpp"
#include "pages/pairing_page.hpp"
#include "pages/settings_page.hpp"
#include "pages/splash_page.hpp"
#include "quorbit_desktop_app.hpp"
#include "services/auth_service.hpp"
#include "services/preferences.hpp"
#include "services/server_address.hpp"

AppFlow::AppFlow(QuorbitDesktopApp& window) : window_(window) {}

void AppFlow::begin() {
    auto* splash = new SplashPage;
    connect(splash, &SplashPage::sessionChecked, this, [this](bool signedIn) {
        if (signedIn) openPairing(false, Transition::fade);
        else window_.replace(makeLogin(), Transition::fade);
    });
    window_.replace(splash, Transition::fade);
}

void AppFlow::showLogin() { window_.resetTo(makeLogin()); }

void AppFlow::showPairing(bool lanOnly) { openPairing(lanOnly, Transition::slide); }

LoginPage* AppFlow::makeLogin() {
    auto* login = new LoginPage;
    connect(login, &LoginPage::signedIn, this, [this] { openPairing(false, Transition::fadeSlideUp); });
    connect(login, &LoginPage::lanOnlyChosen, this, [this] { openPairing(true, Transition::slide); });
    connect(login, &LoginPage::serverChosen, this, &AppFlow::useServer);
    return login;
}

void AppFlow::openPairing(bool lanOnly, Transition transition) {
    auto* pairing = new PairingPage(supervisor_);
    connect(pairing, &PairingPage::settingsRequested, this, &AppFlow::showSettings);
    connect(pairing, &PairingPage::signOutRequested, this, &AppFlow::signOut);
    window_.replace(pairing, transition);
    supervisor_.start(lanOnly);
}

void AppFlow::showSettings() {
    auto* settings = new SettingsPage;
    connect(settings, &SettingsPage::backRequested, this, [this] { window_.pop(); });
    connect(settings, &SettingsPage::signOutRequested, this, &AppFlow::signOut);
    connect(settings, &SettingsPage::serverChosen, this, &AppFlow::useServer);
    window_.push(settings);
}

void AppFlow::signOut() {
    QPointer<AppFlow> self(this);
    supervisor_.stop([self] {
        if (!self) return;
        AuthService::instance().signOut([self] {
            if (self) self->showLogin();
        });
    });
}

void AppFlow::useServer(const QString& url) {
    if (endpointsFor(url) == currentEndpoints()) return;
    QPointer<AppFlow> self(this);
    supervisor_.stop([self, url] {
        if (!self) return;
        AuthService::instance().signOut([self, url] {
            if (!self) return;
            Preferences::setServer(url);
            const ServiceEndpoints service = currentEndpoints();
            AuthService::instance().initialize(service.authUrl, service.authKey, [self] {
                if (self) self->showLogin();
            });
        });
    });
}
