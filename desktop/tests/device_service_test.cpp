// Device identity and the devices-list poll against a local fake of the service.
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTest>

#include "config.hpp"
#include "services/device_service.hpp"
#include "support/fake_http_server.hpp"
#include "support/test_app.hpp"

namespace {
const QString kId = QStringLiteral("3f1c2d4e-5a6b-4c7d-8e9f-0a1b2c3d4e5f");
}

class DeviceServiceTest : public QObject {
    Q_OBJECT
    FakeHttpServer server{[this](const HttpRequest& request) { return answer(request); }};
    std::function<HttpResponse(const HttpRequest&)> answer;

    ConnectionStatus fetch(DeviceService& devices) {
        std::optional<ConnectionStatus> result;
        devices._fetchStatus(kId, "token-1", [&](const ConnectionStatus& status) { result = status; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 20'000)) qFatal("no answer");
        return *result;
    }

private slots:
    void init() {
        qRegisterMetaType<ConnectionStatus>();
        mutableConfig().serviceBaseUrl = server.baseUrl();
        server.requests.clear();
    }

    void fetchStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");  // state, and ": name" when connected
        const QByteArray other = R"({"device_id":"other","connected_client":"Someone"})";
        QTest::newRow("connected") << 200 << QByteArray(R"({"devices":[)" + other + R"(,{"device_id":")" + kId.toUtf8() +
                                                        R"(","connected_client":"Pixel 8"}]})")
                                   << "ConnectionState.connected: Pixel 8";
        QTest::newRow("first entry decides") << 200
                                             << (R"({"devices":[{"device_id":")" + kId.toUtf8() +
                                                 R"(","connected_client":""},{"device_id":")" + kId.toUtf8() +
                                                 R"(","connected_client":"Pixel 8"}]})")
                                             << "ConnectionState.waiting";
        QTest::newRow("client null") << 200
                                     << (R"({"devices":[{"device_id":")" + kId.toUtf8() + R"(","connected_client":null}]})")
                                     << "ConnectionState.waiting";
        QTest::newRow("not listed") << 200 << QByteArray(R"({"devices":[)" + other + "]}") << "ConnectionState.waiting";
        QTest::newRow("devices missing") << 200 << QByteArray(R"({"other":1})") << "ConnectionState.waiting";
        QTest::newRow("expired token") << 401 << QByteArray(R"({"error":"unauthorized"})") << "ConnectionState.waiting";
        QTest::newRow("HTML with 200") << 200 << QByteArray("<html><body>Oops</body></html>") << "ConnectionState.offline";
        QTest::newRow("devices not a list") << 200 << QByteArray(R"({"devices":{}})") << "ConnectionState.offline";
        QTest::newRow("entry not an object") << 200 << QByteArray(R"({"devices":[1]})") << "ConnectionState.offline";
        QTest::newRow("client not text") << 200
                                         << (R"({"devices":[{"device_id":")" + kId.toUtf8() + R"(","connected_client":7}]})")
                                         << "ConnectionState.offline";
    }

    void fetchStatus() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        answer = [&](const HttpRequest&) { return HttpResponse{status, body}; };
        DeviceService devices;
        const ConnectionStatus result = fetch(devices);
        QCOMPARE(stateName(result.state) + (result.clientName ? ": " + *result.clientName : QString()), expected);
        QCOMPARE(server.requests.first().target, QByteArray("/devices"));
        QCOMPARE(server.requests.first().headers.value("authorization"), QByteArray("Bearer token-1"));
    }

    void unreachableServiceIsOffline() {
        quint16 closedPort;
        {
            FakeHttpServer gone{[](const HttpRequest&) { return HttpResponse{}; }};
            closedPort = gone.port();
        }
        mutableConfig().serviceBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
        DeviceService devices;
        QCOMPARE(fetch(devices).state, ConnectionState::offline);
    }

    void deviceIdIsAVersion4UuidMadeOnce() {
        const QRegularExpression shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = DeviceService::_generateUUID();
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 200);

        DeviceService devices;
        const auto first = devices.getOrCreateDeviceId();
        QVERIFY(first && shape.match(*first).hasMatch());
        QCOMPARE(QSettings().value("device_id").toString(), *first);
        QCOMPARE(DeviceService().getOrCreateDeviceId(), first);
    }

    // First request at once; the next one 10 s after the answer; a cancelled poll drops its answer.
    void pollRepeatsAfterEachAnswerUntilCancelled() {
        answer = [](const HttpRequest&) { return HttpResponse{401, "{}"}; };
        DeviceService devices;
        QList<ConnectionStatus> received;
        auto poll = devices.pollConnectionStatus(kId, "token-1", [&](const ConnectionStatus& s) { received.append(s); });
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().state, ConnectionState::waiting);
        QTest::qWait(2'000);
        QCOMPARE(server.requests.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 2, 12'000);
        QTRY_COMPARE(received.size(), 2);

        answer = [](const HttpRequest&) { return HttpResponse{200, R"({"devices":[]})", "application/json", false, 500}; };
        auto slow = devices.pollConnectionStatus(kId, "token-1", [&](const ConnectionStatus& s) { received.append(s); });
        QTRY_COMPARE(server.requests.size(), 3);
        slow->cancel();
        QTest::qWait(1'000);
        QCOMPARE(received.size(), 2);
    }
};

QUORBIT_TEST_MAIN(DeviceServiceTest)
#include "device_service_test.moc"
