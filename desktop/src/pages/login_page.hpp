#pragma once
// Sign in, create an account, or continue on the local network only.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

class PressableButton;

class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(QWidget* parent = nullptr);

    // For the screen's tests and the tabs: which tab is selected.
    bool isSignIn() const { return isSignIn_; }
    QLineEdit* emailField() const { return email_; }
    QLineEdit* passwordField() const { return password_; }
    QAction* eyeButton() const { return eye_; }
    QString errorText() const { return error_->isVisible() ? error_->text() : QString(); }

    void _submit();
    void _continueLanOnly();
    void selectTab(bool signIn);

signals:
    void signedIn();
    void lanOnlyChosen();

private:
    void setError(const QString& text);
    void setLoading(bool loading);

    bool isSignIn_ = true;
    bool loading_ = false;
    QLineEdit* email_;
    QLineEdit* password_;
    QLabel* error_;
    PressableButton* signInTab_;
    PressableButton* createTab_;
    PressableButton* submit_;
    QAction* eye_ = nullptr;
};
