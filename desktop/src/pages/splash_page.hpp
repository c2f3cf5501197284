#pragma once
// The first screen: the logo grows in while a kept session is restored, then the pairing screen
// (signed in) or the sign-in screen follows.
#include <QWidget>

class QuorbitDesktopApp;

class SplashPage : public QWidget {
    Q_OBJECT
public:
    explicit SplashPage(QuorbitDesktopApp& app);

private:
    void _checkSession();
    void _navigate(QWidget* page);

    QuorbitDesktopApp& app_;
};
