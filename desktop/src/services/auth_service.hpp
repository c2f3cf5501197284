#pragma once
// The one place that talks to the hosted account service (e-mail and password accounts over its
// REST interface). Keeps the session in protected storage and renews the access token before it
// expires.
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QNetworkAccessManager;

struct AuthResult {
    bool success = false;
    std::optional<QString> message;  // what to tell the user when `success` is false

    static AuthResult ok() { return {true, std::nullopt}; }
    static AuthResult fail(const QString& message) { return {false, message}; }
};

struct AuthUser {
    QString id;
    QString email;
};

struct AuthSession {
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0;  // seconds since the epoch
    AuthUser user;
};

class AuthService : public QObject {
    Q_OBJECT
public:
    static AuthService& instance();

    // Sets the service address and key and restores the session kept from the last run. Answers
    // still on their way from the previous service count as failures: its session is never taken up.
    void initialize(const QString& url, const QString& publishableKey, std::function<void()> done);

    void signIn(const QString& email, const QString& password, std::function<void(AuthResult)> done);
    void signUp(const QString& email, const QString& password, std::function<void(AuthResult)> done);
    // Always ends signed out here; the service is told as well when it can be reached.
    void signOut(std::function<void()> done);
    // A success, or nothing when no session can be had.
    void restoreSession(std::function<void(std::optional<AuthResult>)> done);

    std::optional<AuthUser> currentUser() const;
    std::optional<QString> accessToken() const;

    static QString _friendlyError(QNetworkReply::NetworkError error);
    void _persistToken(const QString& token, std::function<void()> done);

private:
    struct Answer;
    AuthService();

    bool configured() const { return !url_.isEmpty(); }
    void _post(const QString& path, const QJsonObject& body, const std::optional<QString>& bearer,
               std::function<void(const Answer&)> done);
    void _grant(const QString& path, const QJsonObject& body, bool signUp, std::function<void(AuthResult)> done);
    void _refresh(std::function<void(std::optional<AuthResult>)> done);
    void _adopt(const AuthSession& session, std::function<void()> done);
    void _forget();
    void _scheduleRenewal();

    QString url_;
    QString key_;
    // Counts `initialize` calls: an answer from before the last one belongs to the previous service.
    quint64 generation_ = 0;
    std::optional<AuthSession> current_;  // valid session in use
    std::optional<AuthSession> stored_;   // last session kept, possibly expired: refreshable
    QTimer renewal_;
    QNetworkAccessManager* http_;
};
