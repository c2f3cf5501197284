// The supervisor with the real agent beside this test program.
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>

#include "services/agent_service.hpp"
#include "support/test_app.hpp"

class RealAgentTest : public QObject {
    Q_OBJECT
private slots:
    void startReadStatusAndStop() {
        AgentService agent;
        agent.start(std::nullopt, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(agent.status().state, AgentState::ready, 30'000);
        QVERIFY(QRegularExpression("^[0-9A-F]{6}$").match(*agent.pairingCode()).hasMatch());
        QVERIFY(agent.lanIp().has_value());

        // The banner comes before the port is bound: ask until the agent answers.
        std::optional<QJsonObject> report;
        QDeadlineTimer deadline(20'000);
        while (!report && !deadline.hasExpired()) {
            bool answered = false;
            agent.fetchStatus([&](std::optional<QJsonObject> r) {
                report = r;
                answered = true;
            });
            QTRY_VERIFY(answered);
            if (!report) QTest::qWait(200);
        }
        QVERIFY(report);
        QCOMPARE(report->value("connected"), QJsonValue(false));
        QCOMPARE(report->value("pairing_code").toString(), *agent.pairingCode());

        bool stopped = false;
        agent.stop([&] { stopped = true; });
        QTRY_VERIFY(stopped);
        QTest::qWait(200);
        QCOMPARE(agent.status().state, AgentState::stopped);
    }
};

QUORBIT_TEST_MAIN(RealAgentTest)
#include "real_agent_test.moc"
