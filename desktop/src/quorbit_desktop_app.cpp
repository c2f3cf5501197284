#include "quorbit_desktop_app.hpp"

#include "views/animations.hpp"

QuorbitDesktopApp::QuorbitDesktopApp(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Quorbit"));
    setAutoFillBackground(true);
}

void QuorbitDesktopApp::present(QWidget* page, Transition transition) {
    page->setParent(this);
    page->setGeometry(rect());
    page->show();
    page->raise();

    if (transition == Transition::fade) {
        fadeIn(page, 300);
        return;
    }
    const QPoint from = transition == Transition::slide ? QPoint(width() / 5, 0) : QPoint(0, height() * 4 / 100);
    fadeIn(page, 300, [page, from](qreal progress) { page->move(from * (1 - easeOut(progress))); });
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
