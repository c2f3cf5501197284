// The account service against a local fake of the auth endpoints, with secrets in the test
// session's keyring.
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "services/auth_service.hpp"
#include "services/secret_store.hpp"
#include "support/fake_http_server.hpp"
#include "support/test_app.hpp"

namespace {

HttpResponse json(int status, const QJsonObject& body) {
    return {status, QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

QJsonObject tokenAnswer(const QString& access, qint64 expiresIn = 3600) {
    return {{"access_token", access},
            {"refresh_token", "refresh-" + access},
            {"expires_in", expiresIn},
            {"token_type", "bearer"},
            {"user", QJsonObject{{"id", "user-1"}, {"email", "ada@example.com"}}}};
}

std::optional<QString> storedSecret(const QString& key) {
    return await<std::optional<QString>>([&](auto done) { secret_store::read(key, done); });
}

void initialize(const QString& url) {
    bool ready = false;
    AuthService::instance().initialize(url, "publishable-key", [&] { ready = true; });
    QVERIFY(QTest::qWaitFor([&] { return ready; }, 20'000));
}

AuthResult signIn(const QString& email, const QString& password) {
    return await<AuthResult>([&](auto done) { AuthService::instance().signIn(email, password, done); });
}

AuthResult signUp(const QString& email, const QString& password) {
    return await<AuthResult>([&](auto done) { AuthService::instance().signUp(email, password, done); });
}

void signOut() {
    bool done = false;
    AuthService::instance().signOut([&] { done = true; });
    QVERIFY(QTest::qWaitFor([&] { return done; }, 20'000));
}

// Every preference file the companion wrote, as one text.
QByteArray preferenceFiles() {
    QByteArray all;
    QDirIterator files(qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) all += file.readAll();
    }
    return all;
}

}  // namespace

class AuthServiceTest : public QObject {
    Q_OBJECT
    FakeHttpServer server{[this](const HttpRequest& request) { return answer(request); }};
    std::function<HttpResponse(const HttpRequest&)> answer;
    auto& auth() { return AuthService::instance(); }

private slots:
    void initTestCase() { QVERIFY(server.isListening()); }

    void init() {
        answer = [](const HttpRequest& request) {
            if (request.target.startsWith("/auth/v1/logout")) return HttpResponse{204, {}};
            return json(200, tokenAnswer("access-1"));
        };
        initialize(server.baseUrl());
        signOut();
        server.requests.clear();
    }

    void signInSendsTrimmedEmailAndKeepsTokensOnlyInProtectedStorage() {
        QVERIFY(signIn("  ada@example.com \t", " secret pass ").success);
        QCOMPARE(server.requests.size(), 1);
        const HttpRequest& request = server.requests.first();
        QCOMPARE(request.target, QByteArray("/auth/v1/token?grant_type=password"));
        QCOMPARE(request.headers.value("apikey"), QByteArray("publishable-key"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("email").toString(), QString("ada@example.com"));
        QCOMPARE(body.value("password").toString(), QString(" secret pass "));

        QCOMPARE(auth().currentUser()->email, QString("ada@example.com"));
        QCOMPARE(auth().accessToken(), QString("access-1"));
        QCOMPARE(storedSecret("access_token"), QString("access-1"));
        QVERIFY(!preferenceFiles().contains("access-1"));
        QVERIFY(!preferenceFiles().contains("refresh-access-1"));
    }

    void failures_data() {
        QTest::addColumn<bool>("isSignUp");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password: the service's message")
            << false << 400 << QByteArray(R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})")
            << "Invalid login credentials";
        QTest::newRow("older error shape") << false << 400
                                           << QByteArray(R"({"error":"invalid_grant","error_description":"Email not confirmed"})")
                                           << "Email not confirmed";
        QTest::newRow("answer without session") << false << 200 << QByteArray("{}") << "Invalid credentials";
        QTest::newRow("sign-up awaiting confirmation")
            << true << 200 << QByteArray(R"({"id":"user-2","email":"new@example.com","confirmation_sent_at":"2026-01-01T00:00:00Z"})")
            << "Check your email to confirm your account, then sign in.";
        QTest::newRow("sign-up without user") << true << 200 << QByteArray("{}") << "Sign up failed";
        QTest::newRow("existing address") << true << 422 << QByteArray(R"({"msg":"User already registered"})")
                                          << "User already registered";
        QTest::newRow("HTML error page") << false << 502 << QByteArray("<html>Bad gateway</html>")
                                         << "Something went wrong. Please try again.";
    }

    void failures() {
        QFETCH(bool, isSignUp);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        answer = [&](const HttpRequest&) { return HttpResponse{status, body}; };
        const AuthResult result = isSignUp ? signUp("new@example.com", "pw") : signIn("new@example.com", "pw");
        QVERIFY(!result.success);
        QCOMPARE(result.message, message);
        QVERIFY(!auth().currentUser());
        QVERIFY(!auth().accessToken());
        QVERIFY(!storedSecret("access_token"));
    }

    void signUpWithSessionSignsIn() {
        const AuthResult result = signUp("ada@example.com", "pw");
        QVERIFY(result.success);
        QCOMPARE(server.requests.first().target, QByteArray("/auth/v1/signup"));
        QCOMPARE(storedSecret("access_token"), QString("access-1"));
    }

    void unreachableServiceGivesNoInternet() {
        quint16 closedPort;
        {
            FakeHttpServer gone{[](const HttpRequest&) { return HttpResponse{}; }};
            closedPort = gone.port();
        }
        initialize(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        QCOMPARE(signIn("ada@example.com", "pw").message,
                 QString("No internet connection. Check your network and try again."));
    }

    void withoutConfigurationNothingIsSent() {
        initialize(QString());
        const AuthResult result = signIn("ada@example.com", "pw");
        QVERIFY(!result.success);
        QVERIFY(!result.message->isEmpty());
        QVERIFY(server.requests.isEmpty());
        QVERIFY(!await<std::optional<AuthResult>>([&](auto done) { auth().restoreSession(done); }));
    }

    // A sign-in still on its way when the companion is pointed elsewhere: its session would carry a
    // token of the old server to the new one, so it is not taken up.
    void answerFromThePreviousServiceIsDropped() {
        answer = [](const HttpRequest&) {
            HttpResponse late = json(200, tokenAnswer("old-server"));
            late.delayMs = 500;
            return late;
        };
        std::optional<AuthResult> result;
        auth().signIn("ada@example.com", "pw", [&](const AuthResult& r) { result = r; });
        QTRY_COMPARE(server.requests.size(), 1);
        initialize(server.baseUrl() + "/other");
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5'000);
        QVERIFY(!result->success);
        QVERIFY(!auth().accessToken());
        QVERIFY(!storedSecret("session"));
    }

    void friendlyError_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        const QString offline = "No internet connection. Check your network and try again.";
        QTest::newRow("host not found") << int(QNetworkReply::HostNotFoundError) << offline;
        QTest::newRow("connection refused") << int(QNetworkReply::ConnectionRefusedError) << offline;
        QTest::newRow("TLS handshake") << int(QNetworkReply::SslHandshakeFailedError) << offline;
        QTest::newRow("time-out") << int(QNetworkReply::TimeoutError) << "Connection timed out. Please try again.";
        QTest::newRow("protocol") << int(QNetworkReply::ProtocolFailure) << "Something went wrong. Please try again.";
    }

    void friendlyError() {
        QFETCH(int, error);
        QFETCH(QString, message);
        QCOMPARE(AuthService::_friendlyError(QNetworkReply::NetworkError(error)), message);
    }

    void sessionOutlivesARestartWithoutTraffic() {
        QVERIFY(signIn("ada@example.com", "pw").success);
        initialize(server.baseUrl());
        server.requests.clear();
        const auto restored = await<std::optional<AuthResult>>([&](auto done) { auth().restoreSession(done); });
        QVERIFY(restored && restored->success);
        QVERIFY(server.requests.isEmpty());
        QCOMPARE(auth().currentUser()->email, QString("ada@example.com"));
    }

    void expiredSessionIsRefreshedAtRestore() {
        answer = [](const HttpRequest&) { return json(200, tokenAnswer("access-old", -10)); };
        QVERIFY(signIn("ada@example.com", "pw").success);
        initialize(server.baseUrl());
        QVERIFY(!auth().accessToken());

        answer = [](const HttpRequest&) { return json(200, tokenAnswer("access-new")); };
        server.requests.clear();
        const auto restored = await<std::optional<AuthResult>>([&](auto done) { auth().restoreSession(done); });
        QVERIFY(restored && restored->success);
        QCOMPARE(server.requests.first().target, QByteArray("/auth/v1/token?grant_type=refresh_token"));
        QCOMPARE(QJsonDocument::fromJson(server.requests.first().body).object().value("refresh_token").toString(),
                 QString("refresh-access-old"));
        QCOMPARE(auth().accessToken(), QString("access-new"));
        QCOMPARE(storedSecret("access_token"), QString("access-new"));
    }

    void refusedRefreshForgetsTheSession() {
        answer = [](const HttpRequest&) { return json(200, tokenAnswer("access-old", -10)); };
        QVERIFY(signIn("ada@example.com", "pw").success);
        initialize(server.baseUrl());
        answer = [](const HttpRequest&) { return json(400, {{"msg", "Invalid Refresh Token"}}); };
        QVERIFY(!await<std::optional<AuthResult>>([&](auto done) { auth().restoreSession(done); }));
        initialize(server.baseUrl());
        server.requests.clear();
        QVERIFY(!await<std::optional<AuthResult>>([&](auto done) { auth().restoreSession(done); }));
        QVERIFY(server.requests.isEmpty());  // nothing left to refresh
    }

    void tokenIsRenewedBeforeItExpires() {
        answer = [](const HttpRequest& request) {
            const bool refresh = request.target.contains("refresh_token");
            return json(200, tokenAnswer(refresh ? "access-renewed" : "access-short", refresh ? 3600 : 61));
        };
        QVERIFY(signIn("ada@example.com", "pw").success);
        QCOMPARE(auth().accessToken(), QString("access-short"));
        QTRY_COMPARE_WITH_TIMEOUT(auth().accessToken(), QString("access-renewed"), 10'000);
    }

    void signOutEndsTheSessionEverywhere() {
        QVERIFY(signIn("ada@example.com", "pw").success);
        server.requests.clear();
        signOut();
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests.first().target, QByteArray("/auth/v1/logout"));
        QCOMPARE(server.requests.first().headers.value("authorization"), QByteArray("Bearer access-1"));
        QVERIFY(!auth().currentUser());
        QVERIFY(!auth().accessToken());
        QVERIFY(!storedSecret("access_token"));
        initialize(server.baseUrl());
        QVERIFY(!await<std::optional<AuthResult>>([&](auto done) { auth().restoreSession(done); }));
    }
};

QUORBIT_TEST_MAIN(AuthServiceTest)
#include "auth_service_test.moc"
