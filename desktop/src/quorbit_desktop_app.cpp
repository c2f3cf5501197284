#include "quorbit_desktop_app.hpp"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include "pages/splash_page.hpp"

QuorbitDesktopApp::QuorbitDesktopApp(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Quorbit"));
    setAutoFillBackground(true);
}

void QuorbitDesktopApp::begin() { replace(new SplashPage(*this), Transition::fade); }

void QuorbitDesktopApp::present(QWidget* page, Transition transition) {
    page->setParent(this);
    page->setGeometry(rect());
    page->show();
    page->raise();

    auto* opacity = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(opacity);
    auto* group = new QParallelAnimationGroup(page);
    auto* fade = new QPropertyAnimation(opacity, "opacity", group);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setDuration(300);
    group->addAnimation(fade);
    if (transition != Transition::fade) {
        auto* slide = new QPropertyAnimation(page, "pos", group);
        const QPoint from = transition == Transition::slide ? QPoint(width() / 5, 0) : QPoint(0, height() * 4 / 100);
        slide->setStartValue(from);
        slide->setEndValue(QPoint(0, 0));
        slide->setEasingCurve(QEasingCurve::OutCubic);
        slide->setDuration(300);
        group->addAnimation(slide);
    }
    // The effect goes once the page has arrived: it would only slow every later repaint.
    connect(group, &QAbstractAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void QuorbitDesktopApp::replace(QWidget* page, Transition transition) {
    QWidget* leaving = pages_.isEmpty() ? nullptr : pages_.takeLast();
    pages_.append(page);
    present(page, transition);
    if (leaving) leaving->deleteLater();
}

void QuorbitDesktopApp::push(QWidget* page) {
    pages_.append(page);
    present(page, Transition::slide);
}

void QuorbitDesktopApp::pop() {
    if (pages_.size() < 2) return;
    pages_.takeLast()->deleteLater();
    pages_.last()->show();
}

void QuorbitDesktopApp::resetTo(QWidget* page) {
    const QList<QWidget*> leaving = std::exchange(pages_, {page});
    present(page, Transition::slide);
    for (QWidget* old : leaving) old->deleteLater();
}

void QuorbitDesktopApp::resizeEvent(QResizeEvent*) {
    for (QWidget* page : pages_) page->setGeometry(rect());
}
