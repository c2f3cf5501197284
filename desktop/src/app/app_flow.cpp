#include "app/app_flow.hpp"

#include <QPointer>

#include "pages/login_page.hpp"
#include "pages/pairing_page.hpp"
#include "pages/settings_page.hpp"
#include "pages/splash_page.hpp"
#include "quorbit_desktop_app.hpp"
#include "services/auth_service.hpp"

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
