#pragma once
// Sign in, create an account, or continue on the local network only; and which server to sign in
// to, asked first when neither the person nor the build has named one.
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
    bool isServerFormShown() const { return serverFormShown_; }
    QLineEdit* serverField() const { return server_; }
    QLabel* serverLine() const { return serverLine_; }
    PressableButton* changeServerButton() const { return changeServer_; }

    void _submit();
    void _continueLanOnly();
    // Checks the typed server address and asks for it to be used, or shows why it cannot be.
    void _useServer();
    void selectTab(bool signIn);
    void showServerForm(bool shown);

signals:
    void signedIn();
    void lanOnlyChosen();
    // A valid address, as it is to be stored.
    void serverChosen(const QString& url);

private:
    void setError(const QString& text);
    void setLoading(bool loading);

    bool isSignIn_ = true;
    bool loading_ = false;
    bool serverFormShown_ = false;
    QString currentServer_;  // the one in use; empty: none
    QWidget* accountForm_;
    QWidget* serverForm_;
    QLineEdit* email_;
    QLineEdit* password_;
    QLineEdit* server_;
    QLabel* serverLine_;
    PressableButton* changeServer_;
    PressableButton* cancelServer_;
    QLabel* error_;
    PressableButton* signInTab_;
    PressableButton* createTab_;
    PressableButton* submit_;
    QAction* eye_ = nullptr;
};
