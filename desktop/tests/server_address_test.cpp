// Which server the companion talks to: the addresses a person may type, how a chosen server and the
// build's own settings combine, and trusting a server's own authority through SSL_CERT_FILE.
#include <QProcess>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#include "config.hpp"
#include "services/certificate_trust.hpp"
#include "services/device_service.hpp"
#include "services/preferences.hpp"
#include "services/server_address.hpp"
#include "support/fake_http_server.hpp"
#include "support/test_app.hpp"

Q_DECLARE_METATYPE(BuildConfig)

namespace {

bool run(const QString& directory, const QStringList& arguments) {
    QProcess openssl;
    openssl.setWorkingDirectory(directory);
    openssl.start(QStringLiteral("openssl"), arguments);
    return openssl.waitForFinished(30'000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

// A test authority (ca.pem) and a certificate it signed for 127.0.0.1 (server.pem, server.key).
bool makeCertificates(const QString& dir) {
    const QStringList ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    QFile extensions(dir + "/extensions");
    if (!extensions.open(QIODevice::WriteOnly) || extensions.write("subjectAltName=IP:127.0.0.1\n") < 0) return false;
    extensions.close();
    return run(dir, QStringList{"req", "-x509"} + ecKey + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Quorbit Test CA"}) &&
           run(dir, QStringList{"req"} + ecKey + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}) &&
           run(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                     "-out", "server.pem", "-days", "2", "-extfile", "extensions"});
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ConnectionStatus fetchStatus() {
    DeviceService devices;
    std::optional<ConnectionStatus> result;
    devices._fetchStatus("device-1", "token-1", [&](const ConnectionStatus& status) { result = status; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 20'000)) qFatal("no answer");
    return *result;
}

}  // namespace

class ServerAddressTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        mutableConfig() = {};
        Preferences::setServer({});
    }

    void typedAddresses_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");  // empty: refused
        QTest::addColumn<QString>("message");
        const QString https = "Enter the full address, starting with https://, for example https://example.com:8443.";
        const QString onlyAddress = "Enter only the server's address, without a name, password, \"?\" or \"#\".";
        const QString plain = "Use https:// for this server: plain http is allowed only for this computer (localhost).";
        QTest::newRow("https with port") << "  https://Example.com:8443/ " << "https://example.com:8443" << "";
        QTest::newRow("behind a proxy path") << "https://example.com/quorbit/" << "https://example.com/quorbit" << "";
        QTest::newRow("http to localhost") << "http://localhost:8080" << "http://localhost:8080" << "";
        QTest::newRow("http to 127.0.0.2") << "http://127.0.0.2:8080" << "http://127.0.0.2:8080" << "";
        QTest::newRow("http to ::1") << "http://[::1]:8080" << "http://[::1]:8080" << "";
        QTest::newRow("http to the LAN") << "http://192.168.1.20:8080" << "" << plain;
        QTest::newRow("http by name") << "http://example.com" << "" << plain;
        QTest::newRow("no scheme") << "example.com:8443" << "" << https;
        QTest::newRow("other scheme") << "ftp://example.com" << "" << https;
        QTest::newRow("websocket scheme") << "wss://example.com" << "" << https;
        QTest::newRow("no host") << "https://" << "" << https;
        QTest::newRow("blank") << "   " << "" << "Enter the server's address, for example https://example.com:8443.";
        QTest::newRow("user and password") << "https://ada:secret@example.com" << "" << onlyAddress;
        QTest::newRow("query") << "https://example.com/?next=1" << "" << onlyAddress;
        QTest::newRow("fragment") << "https://example.com/#x" << "" << onlyAddress;
        QTest::newRow("too long") << "https://example.com/" + QString(600, 'a') << "" << "This address is too long.";
    }

    void typedAddresses() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        const auto checked = validateServerUrl(typed);
        if (stored.isEmpty()) {
            QVERIFY(!checked);
            QCOMPARE(checked.error(), message);
        } else {
            QVERIFY2(checked, qPrintable(checked ? QString() : checked.error()));
            QCOMPARE(*checked, stored);
        }
    }

    void chosenServerAndBuildSettings_data() {
        QTest::addColumn<BuildConfig>("build");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("expected");  // server, auth URL, key sent
        const BuildConfig hosted{"https://svc.example", "https://auth.example", "key-1"};
        const BuildConfig oneServer{"https://svc.example", "", "key-1"};
        QTest::newRow("hosted build, nothing chosen") << hosted << "" << QStringList{"https://svc.example", "https://auth.example", "key-1"};
        QTest::newRow("hosted build, its own server chosen") << hosted << "https://svc.example" << QStringList{"https://svc.example", "https://auth.example", "key-1"};
        QTest::newRow("hosted build, another server") << hosted << "https://mine.example:8443" << QStringList{"https://mine.example:8443", "https://mine.example:8443", ""};
        QTest::newRow("build with one server") << oneServer << "" << QStringList{"https://svc.example", "https://svc.example", "key-1"};
        QTest::newRow("empty build, nothing chosen") << BuildConfig{} << "" << QStringList{"", "", ""};
        QTest::newRow("empty build, a server chosen") << BuildConfig{} << "https://mine.example" << QStringList{"https://mine.example", "https://mine.example", ""};
    }

    void chosenServerAndBuildSettings() {
        QFETCH(BuildConfig, build);
        QFETCH(QString, chosen);
        QFETCH(QStringList, expected);
        mutableConfig() = build;
        Preferences::setServer(chosen);
        const ServiceEndpoints now = currentEndpoints();
        QCOMPARE((QStringList{now.server, now.authUrl, now.authKey}), expected);
        QCOMPARE(Preferences::server(), chosen);
    }

    // The devices list goes to the chosen server as soon as it is stored.
    void devicesListFollowsTheChoice() {
        FakeHttpServer built{[](const HttpRequest&) { return HttpResponse{200, R"({"devices":[]})"}; }};
        FakeHttpServer chosen{[](const HttpRequest&) {
            return HttpResponse{200, R"({"devices":[{"device_id":"device-1","connected_client":"Pixel 8"}]})"};
        }};
        mutableConfig().serviceBaseUrl = built.baseUrl();
        QCOMPARE(fetchStatus().state, ConnectionState::waiting);
        Preferences::setServer(chosen.baseUrl());
        QCOMPARE(fetchStatus(), ConnectionStatus::connected("Pixel 8"));
        QCOMPARE(built.requests.size(), 1);
        QCOMPARE(chosen.requests.size(), 1);
        QCOMPARE(chosen.requests.first().headers.value("authorization"), QByteArray("Bearer token-1"));
    }

    // Qt reads only the system's folders; a server signed by the person's own authority is trusted
    // once SSL_CERT_FILE names that authority. Unusable files are reported, not fatal.
    void serverAuthorityFromSslCertFile() {
        QTemporaryDir dir;
        QVERIFY(makeCertificates(dir.path()));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(readFile(dir.filePath("server.pem"))));
        tls.setPrivateKey(QSslKey(readFile(dir.filePath("server.key")), QSsl::Ec));
        QVERIFY(!tls.privateKey().isNull());
        FakeHttpServer https{[](const HttpRequest&) {
                                 return HttpResponse{200, R"({"devices":[{"device_id":"device-1","connected_client":"Pixel 8"}]})"};
                             },
                             tls};
        QVERIFY(https.isListening());
        Preferences::setServer(https.baseUrl());

        qunsetenv("SSL_CERT_FILE");
        QCOMPARE(trustCertificatesFromEnvironment().value_or(-1), 0);
        QCOMPARE(fetchStatus().state, ConnectionState::offline);
        QVERIFY(https.requests.isEmpty());

        qputenv("SSL_CERT_FILE", dir.filePath("missing.pem").toUtf8());
        QVERIFY(!trustCertificatesFromEnvironment());
        qputenv("SSL_CERT_FILE", dir.filePath("extensions").toUtf8());
        QCOMPARE(trustCertificatesFromEnvironment().error(), dir.filePath("extensions") + ": no PEM certificate in it");

        qputenv("SSL_CERT_FILE", dir.filePath("ca.pem").toUtf8());
        QCOMPARE(trustCertificatesFromEnvironment().value_or(-1), 1);
        QCOMPARE(fetchStatus(), ConnectionStatus::connected("Pixel 8"));
        // The system's authorities stay trusted beside it.
        QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates().size(),
                 QSslConfiguration::systemCaCertificates().size() + 1);
        qunsetenv("SSL_CERT_FILE");
    }
};

QUORBIT_TEST_MAIN(ServerAddressTest)
#include "server_address_test.moc"
