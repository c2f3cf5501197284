#pragma once
// The first screen: the logo grows in while a kept session is restored.
#include <QWidget>

class SplashPage : public QWidget {
    Q_OBJECT
public:
    explicit SplashPage(QWidget* parent = nullptr);

signals:
    // Once the kept session has been restored, or found missing or expired.
    void sessionChecked(bool signedIn);

private:
    void _checkSession();
};
