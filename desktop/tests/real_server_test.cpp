// The companion against a real quorbit-server: chosen in the Server setting, trusted through
// SSL_CERT_FILE, it signs up and in there and starts the real agent, which registers with the
// account's token; the server's devices list then holds this PC.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "services/agent_supervisor.hpp"
#include "services/auth_service.hpp"
#include "services/certificate_trust.hpp"
#include "services/preferences.hpp"
#include "services/server_address.hpp"
#include "support/test_app.hpp"

namespace {

// quorbit-server in a folder of its own, made with --init (Argon2id at its smallest so the test
// stays quick) on an ephemeral loopback port; stopped when destroyed.
class RealServer {
public:
    explicit RealServer(const QString& dir) {
        QProcess init;
        init.setProcessChannelMode(QProcess::MergedChannels);
        init.start(QStringLiteral(QUORBIT_SERVER_BINARY), {"--init", dir, "--listen", "127.0.0.1:0", "--argon2_ops", "1",
                                                           "--argon2_mem_kib", "8192"});
        if (!init.waitForFinished(30'000) || init.exitCode() != 0) qFatal("--init failed: %s", init.readAll().constData());
        cert_ = dir + "/cert.pem";
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral(QUORBIT_SERVER_BINARY), {"--config", dir + "/server.conf"});
        const QRegularExpression listening(QStringLiteral("listening on (https://127\\.0\\.0\\.1:[0-9]+)"));
        if (!QTest::qWaitFor([&] {
                log_ += process_.readAll();
                const auto match = listening.match(QString::fromUtf8(log_));
                if (match.hasMatch()) url_ = match.captured(1);
                return !url_.isEmpty();
            }, 15'000))
            qFatal("quorbit-server did not start: %s", log_.constData());
    }
    ~RealServer() {
        process_.terminate();
        if (!process_.waitForFinished(5'000)) process_.kill();
        process_.waitForFinished(5'000);
    }
    const QString& url() const { return url_; }
    const QString& cert() const { return cert_; }
    QByteArray log() { return log_ += process_.readAll(); }

private:
    QProcess process_;
    QString url_, cert_;
    QByteArray log_;
};

// This device's entry in the server's devices list, or an empty object.
QJsonObject listedDevice(const QString& deviceId, const QString& token) {
    QNetworkAccessManager http;
    QNetworkRequest request(QUrl(currentEndpoints().server + "/devices"));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    std::unique_ptr<QNetworkReply> reply(http.get(request));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 20'000)) return {};
    for (const QJsonValue& entry : QJsonDocument::fromJson(reply->readAll()).object().value("devices").toArray())
        if (entry.toObject().value("device_id").toString() == deviceId) return entry.toObject();
    return {};
}

}  // namespace

class RealServerTest : public QObject {
    Q_OBJECT
private slots:
    void signUpSignInAndTheAgentRegisters() {
        QTemporaryDir dir;
        RealServer server(dir.filePath("srv"));
        qputenv("SSL_CERT_FILE", server.cert().toUtf8());  // the agent inherits it
        QCOMPARE(trustCertificatesFromEnvironment().value_or(0), 1);

        const auto chosen = validateServerUrl(server.url());
        QVERIFY(chosen);
        Preferences::setServer(*chosen);
        bool ready = false;
        AuthService::instance().initialize(currentEndpoints().authUrl, currentEndpoints().authKey, [&] { ready = true; });
        QVERIFY(QTest::qWaitFor([&] { return ready; }, 20'000));

        auto& auth = AuthService::instance();
        QVERIFY(await<AuthResult>([&](auto done) { auth.signUp("ada@example.com", "correct horse", done); }).success);
        QCOMPARE(auth.currentUser()->email, QString("ada@example.com"));
        QVERIFY(await<bool>([&](auto done) { auth.signOut([done] { done(true); }); }));
        QVERIFY(!auth.accessToken());
        const auto wrong = await<AuthResult>([&](auto done) { auth.signIn("ada@example.com", "wrong one", done); });
        QVERIFY(!wrong.success);
        QVERIFY(await<AuthResult>([&](auto done) { auth.signIn("ada@example.com", "correct horse", done); }).success);
        const QString token = *auth.accessToken();

        AgentSupervisor supervisor;
        supervisor.start(false);
        const QString deviceId = *Preferences::deviceId();
        QVERIFY(!deviceId.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(supervisor.agent().status().state, AgentState::ready, 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(listedDevice(deviceId, token).value("online").toBool(), 30'000);
        const QJsonObject device = listedDevice(deviceId, token);
        QVERIFY(device.value("connected_client").isNull());
        QCOMPARE(supervisor.connectionStatus(), ConnectionStatus::waiting());

        bool stopped = false;
        supervisor.stop([&] { stopped = true; });
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(!listedDevice(deviceId, token).value("online").toBool(), 10'000);
        QVERIFY(!server.log().contains(token.toUtf8()));
        QVERIFY(!server.log().contains("correct horse"));
        qunsetenv("SSL_CERT_FILE");
    }
};

QUORBIT_TEST_MAIN(RealServerTest)
#include "real_server_test.moc"
