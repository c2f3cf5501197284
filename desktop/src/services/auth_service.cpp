#include "services/auth_service.hpp"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

#include "services/json_body.hpp"
#include "services/secret_store.hpp"

namespace {

const QString kAccessTokenKey = QStringLiteral("access_token");
const QString kSessionKey = QStringLiteral("session");
constexpr int kRequestTimeoutMs = 30'000;
constexpr qint64 kRenewBeforeExpirySecs = 60;
// Never sooner than this, so a service that hands out short-lived tokens is not asked in a loop.
constexpr qint64 kMinRenewalWaitSecs = 5;
constexpr int kRenewRetryMs = 30'000;

qint64 now() { return QDateTime::currentSecsSinceEpoch(); }

AuthUser userFrom(const QJsonObject& json) {
    return {json.value(QStringLiteral("id")).toString(), json.value(QStringLiteral("email")).toString()};
}

// A token answer: a session when it carries an access token; the user either inside it or, for a
// sign-up awaiting confirmation, the answer itself.
std::optional<AuthSession> sessionFrom(const QJsonObject& json) {
    const QString access = json.value(QStringLiteral("access_token")).toString();
    if (access.isEmpty()) return std::nullopt;
    AuthSession session;
    session.accessToken = access;
    session.refreshToken = json.value(QStringLiteral("refresh_token")).toString();
    const auto expiresAt = json.value(QStringLiteral("expires_at"));
    session.expiresAt = expiresAt.isDouble() ? qint64(expiresAt.toDouble())
                                             : now() + json.value(QStringLiteral("expires_in")).toInteger(3600);
    session.user = userFrom(json.value(QStringLiteral("user")).toObject());
    return session;
}

std::optional<AuthUser> userOfAnswer(const QJsonObject& json) {
    const QJsonObject nested = json.value(QStringLiteral("user")).toObject();
    if (!nested.value(QStringLiteral("id")).toString().isEmpty()) return userFrom(nested);
    if (!json.value(QStringLiteral("id")).toString().isEmpty()) return userFrom(json);
    return std::nullopt;
}

QByteArray encodeSession(const AuthSession& session) {
    const QJsonObject user{{QStringLiteral("id"), session.user.id}, {QStringLiteral("email"), session.user.email}};
    return QJsonDocument(QJsonObject{{QStringLiteral("access_token"), session.accessToken},
                                     {QStringLiteral("refresh_token"), session.refreshToken},
                                     {QStringLiteral("expires_at"), double(session.expiresAt)},
                                     {QStringLiteral("user"), user}})
        .toJson(QJsonDocument::Compact);
}

// The service's own explanation of a refused request, in whichever key this version uses.
QString serviceMessage(const QJsonObject& json) {
    for (const char* key : {"msg", "message", "error_description", "error"}) {
        const QString text = json.value(QLatin1String(key)).toString();
        if (!text.isEmpty()) return text;
    }
    return {};
}

const QString kNoInternet = QStringLiteral("No internet connection. Check your network and try again.");
const QString kTimedOut = QStringLiteral("Connection timed out. Please try again.");
const QString kSomethingWrong = QStringLiteral("Something went wrong. Please try again.");

}  // namespace

struct AuthService::Answer {
    enum class Kind { success, refused, failed } kind = Kind::failed;
    QJsonObject body;                 // success
    QString message;                  // refused: the service's message, shown unchanged
    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;  // failed

    // What a sign-in or sign-up shows for an answer that is not a success.
    QString failureText() const { return kind == Kind::refused ? message : AuthService::_friendlyError(error); }
};

AuthService::AuthService() : http_(new QNetworkAccessManager(this)) {
    renewal_.setSingleShot(true);
    connect(&renewal_, &QTimer::timeout, this, [this] {
        _refresh([](const std::optional<AuthResult>&) {});
    });
}

AuthService& AuthService::instance() {
    static AuthService* _instance = new AuthService();
    return *_instance;
}

QString AuthService::_friendlyError(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError:
            return kTimedOut;
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::UnknownProxyError:
            return kNoInternet;
        default:
            return kSomethingWrong;
    }
}

void AuthService::initialize(const QString& url, const QString& publishableKey, std::function<void()> done) {
    ++generation_;
    url_ = url.endsWith(QLatin1Char('/')) ? url.chopped(1) : url;
    key_ = publishableKey;
    current_.reset();
    stored_.reset();
    renewal_.stop();
    QPointer<AuthService> self(this);
    secret_store::read(kSessionKey, [self, done = std::move(done)](const std::optional<QString>& kept) {
        if (self && kept) {
            if (auto session = sessionFrom(QJsonDocument::fromJson(kept->toUtf8()).object())) {
                self->stored_ = session;
                if (session->expiresAt > now()) {
                    self->current_ = session;
                    self->_scheduleRenewal();
                }
            }
        }
        done();
    });
}

std::optional<AuthUser> AuthService::currentUser() const {
    if (!current_) return std::nullopt;
    return current_->user;
}

std::optional<QString> AuthService::accessToken() const {
    if (!current_) return std::nullopt;
    return current_->accessToken;
}

void AuthService::_post(const QString& path, const QJsonObject& body, const std::optional<QString>& bearer,
                        std::function<void(const Answer&)> done) {
    QNetworkRequest request(QUrl(url_ + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!key_.isEmpty()) request.setRawHeader("apikey", key_.toUtf8());
    if (bearer) request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    QNetworkReply* reply = http_->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));

    auto timedOut = std::make_shared<bool>(false);
    QTimer::singleShot(kRequestTimeoutMs, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, timedOut, generation = generation_, done = std::move(done)] {
        reply->deleteLater();
        Answer answer;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (generation != generation_) {
            answer.error = QNetworkReply::OperationCanceledError;
        } else if (*timedOut) {
            answer.error = QNetworkReply::TimeoutError;
        } else if (!status.isValid()) {
            answer.error = reply->error();
        } else {
            const QByteArray bytes = reply->readAll();
            const auto json = bytes.isEmpty() ? std::optional<QJsonObject>(QJsonObject()) : jsonObjectFromBody(bytes);
            const int code = status.toInt();
            if (code >= 200 && code < 300 && json) {
                answer.kind = Answer::Kind::success;
                answer.body = *json;
            } else if (code >= 400 && json && !serviceMessage(*json).isEmpty()) {
                answer.kind = Answer::Kind::refused;
                answer.message = serviceMessage(*json);
            } else {
                answer.error = QNetworkReply::UnknownServerError;
            }
        }
        done(answer);
    });
}

void AuthService::signIn(const QString& email, const QString& password, std::function<void(AuthResult)> done) {
    _grant(QStringLiteral("/auth/v1/token?grant_type=password"),
           {{QStringLiteral("email"), email.trimmed()}, {QStringLiteral("password"), password}}, false, std::move(done));
}

void AuthService::signUp(const QString& email, const QString& password, std::function<void(AuthResult)> done) {
    _grant(QStringLiteral("/auth/v1/signup"),
           {{QStringLiteral("email"), email.trimmed()}, {QStringLiteral("password"), password}}, true, std::move(done));
}

void AuthService::_grant(const QString& path, const QJsonObject& body, bool signUp,
                         std::function<void(AuthResult)> done) {
    if (!configured()) {
        done(AuthResult::fail(QStringLiteral("No server is set. Enter your server's address, or continue without account.")));
        return;
    }
    _post(path, body, std::nullopt, [this, signUp, done = std::move(done)](const Answer& answer) {
        if (answer.kind != Answer::Kind::success) {
            done(AuthResult::fail(answer.failureText()));
            return;
        }
        const auto user = userOfAnswer(answer.body);
        const auto session = sessionFrom(answer.body);
        if (signUp && !user) return done(AuthResult::fail(QStringLiteral("Sign up failed")));
        if (signUp && !session)
            return done(AuthResult::fail(QStringLiteral("Check your email to confirm your account, then sign in.")));
        if (!user || !session) return done(AuthResult::fail(QStringLiteral("Invalid credentials")));
        _adopt(*session, [done] { done(AuthResult::ok()); });
    });
}

void AuthService::restoreSession(std::function<void(std::optional<AuthResult>)> done) {
    if (current_ && !current_->user.id.isEmpty()) {
        done(AuthResult::ok());
        return;
    }
    _refresh(std::move(done));
}

void AuthService::_refresh(std::function<void(std::optional<AuthResult>)> done) {
    if (!configured() || !stored_ || stored_->refreshToken.isEmpty()) {
        done(std::nullopt);
        return;
    }
    _post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
          {{QStringLiteral("refresh_token"), stored_->refreshToken}}, std::nullopt,
          [this, done = std::move(done)](const Answer& answer) {
              const auto session = answer.kind == Answer::Kind::success ? sessionFrom(answer.body) : std::nullopt;
              if (session && userOfAnswer(answer.body)) {
                  _adopt(*session, [done] { done(AuthResult::ok()); });
                  return;
              }
              if (answer.kind == Answer::Kind::refused) {
                  // The service no longer honours this session: keeping it would only fail again.
                  qInfo().noquote() << "[auth] session ended by the service:" << answer.message;
                  _forget();
              } else if (current_) {
                  renewal_.start(kRenewRetryMs);
              }
              done(std::nullopt);
          });
}

void AuthService::_adopt(const AuthSession& session, std::function<void()> done) {
    current_ = session;
    stored_ = session;
    _scheduleRenewal();
    secret_store::write(kSessionKey, QString::fromUtf8(encodeSession(session)), [](const QString& error) {
        if (!error.isEmpty())
            qInfo().noquote() << "[auth] session not kept for the next start: no protected storage (" + error + ")";
    });
    _persistToken(session.accessToken, std::move(done));
}

void AuthService::_persistToken(const QString& token, std::function<void()> done) {
    secret_store::write(kAccessTokenKey, token, [done = std::move(done)](const QString& error) {
        if (!error.isEmpty())
            qInfo().noquote() << "[auth] access_token not stored: no protected storage (" + error + ")";
        done();
    });
}

void AuthService::_scheduleRenewal() {
    const qint64 wait = qMax<qint64>(kMinRenewalWaitSecs, current_->expiresAt - kRenewBeforeExpirySecs - now());
    renewal_.start(int(qMin<qint64>(wait, 24 * 3600) * 1000));
}

void AuthService::_forget() {
    current_.reset();
    stored_.reset();
    renewal_.stop();
    secret_store::remove(kSessionKey, [] {});
}

void AuthService::signOut(std::function<void()> done) {
    const auto token = accessToken();
    _forget();
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    secret_store::remove(kAccessTokenKey, [this, token, finish] {
        if (!token || !configured()) return (*finish)();
        _post(QStringLiteral("/auth/v1/logout"), {}, token, [finish](const Answer& answer) {
            if (answer.kind != Answer::Kind::success)
                qInfo().noquote() << "[auth] the service was not told of the sign-out:"
                                  << (answer.kind == Answer::Kind::refused ? answer.message : _friendlyError(answer.error));
            (*finish)();
        });
    });
}
