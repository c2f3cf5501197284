#include "pages/splash_page.hpp"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include "pages/login_page.hpp"
#include "pages/page_style.hpp"
#include "pages/pairing_page.hpp"
#include "quorbit_desktop_app.hpp"
#include "services/auth_service.hpp"
#include "theme.hpp"
#include "views/controls.hpp"

SplashPage::SplashPage(QuorbitDesktopApp& app) : app_(app) {
    paintBackground(*this, theme::kDark);
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* logo = new BrandLogo(this);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(new Spinner(theme::kAccent, 24, this), 0, Qt::AlignHCenter);
    column->addStretch(1);

    // 600 ms: the logo grows from nothing with a slight overshoot and fades in.
    auto* opacity = new QGraphicsOpacityEffect(logo);
    logo->setGraphicsEffect(opacity);
    auto* group = new QParallelAnimationGroup(this);
    auto* grow = new QPropertyAnimation(logo, "scale", group);
    grow->setStartValue(0.0);
    grow->setEndValue(1.0);
    grow->setEasingCurve(QEasingCurve::OutBack);
    grow->setDuration(600);
    auto* fade = new QPropertyAnimation(opacity, "opacity", group);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setDuration(600);
    group->addAnimation(grow);
    group->addAnimation(fade);
    group->start(QAbstractAnimation::DeleteWhenStopped);

    _checkSession();
}

void SplashPage::_checkSession() {
    QPointer<SplashPage> self(this);
    QTimer::singleShot(800, this, [self] {
        AuthService::instance().restoreSession([self](const std::optional<AuthResult>& result) {
            if (!self) return;
            if (result && result->success) self->_navigate(new PairingPage(self->app_, false));
            else self->_navigate(new LoginPage(self->app_));
        });
    });
}

void SplashPage::_navigate(QWidget* page) { app_.replace(page, QuorbitDesktopApp::Transition::fade); }
