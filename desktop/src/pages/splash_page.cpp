#include "pages/splash_page.hpp"

#include <QEasingCurve>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "pages/page_style.hpp"
#include "services/auth_service.hpp"
#include "theme.hpp"
#include "views/animations.hpp"
#include "views/controls.hpp"

SplashPage::SplashPage(QWidget* parent) : QWidget(parent) {
    paintBackground(*this, theme::kDark);
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* logo = new BrandLogo(this);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(new Spinner(theme::kAccent, 24, this), 0, Qt::AlignHCenter);
    column->addStretch(1);

    // 600 ms: the logo grows from nothing with a slight overshoot and fades in.
    fadeIn(logo, 600, [logo](qreal progress) {
        logo->setScale(QEasingCurve(QEasingCurve::OutBack).valueForProgress(progress));
    });

    _checkSession();
}

void SplashPage::_checkSession() {
    QPointer<SplashPage> self(this);
    QTimer::singleShot(800, this, [self] {
        AuthService::instance().restoreSession([self](const std::optional<AuthResult>& result) {
            if (self) emit self->sessionChecked(result && result->success);
        });
    });
}
