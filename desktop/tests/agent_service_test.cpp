// The supervisor against a stand-in agent beside this test program.
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

#include "config.hpp"
#include "services/agent_service.hpp"
#include "support/standin_agent.hpp"
#include "support/test_app.hpp"

namespace {

const char* kBanner =
    "=== Quorbit Agent (Native) ===\\nPlatform:  linux\\nLAN Mode:  ws://192.168.1.20:6969\\n"
    "Signaling: Not configured (LAN mode only)\\n\\n>>> PAIRING CODE: A1B2C3 <<<\\n>>> LOCAL IP:     192.168.1.20 <<<\\n";

QList<AgentStatus> statusesOf(const QSignalSpy& spy) {
    QList<AgentStatus> out;
    for (const auto& args : spy) out.append(args.at(0).value<AgentStatus>());
    return out;
}

QStringList statesOf(const QSignalSpy& spy) {
    QStringList out;
    for (const auto& status : statusesOf(spy)) out.append(stateName(status.state));
    return out;
}

void setPlan(const QByteArray& out, const QByteArray& out2 = {}, const QByteArray& exitCode = {},
             const QByteArray& err = {}) {
    qputenv("STANDIN_OUT", out);
    qputenv("STANDIN_OUT2", out2);
    qputenv("STANDIN_EXIT", exitCode);
    qputenv("STANDIN_ERR", err);
}

}  // namespace

class AgentServiceTest : public QObject {
    Q_OBJECT
    QTemporaryDir scratch;

private slots:
    void init() {
        qRegisterMetaType<AgentStatus>();
        mutableConfig().serviceBaseUrl = QStringLiteral("https://service.example");
        qputenv("STANDIN_ENV_FILE", scratch.filePath("env").toUtf8());
        qputenv("STANDIN_PID_FILE", scratch.filePath("pid").toUtf8());
    }

    void bannerGivesOneReadyStatusAndStopAnnouncesStoppedWithoutError() {
        setPlan(kBanner);
        AgentService agent;
        QSignalSpy spy(&agent, &AgentService::statusChanged);
        bool started = false;
        agent.start(QStringLiteral("device-1"), QStringLiteral("token-1"), [&] { started = true; });
        QTRY_VERIFY(started);
        QTRY_COMPARE(agent.status().state, AgentState::ready);
        QTest::qWait(300);
        QCOMPARE(statesOf(spy), (QStringList{"AgentState.starting", "AgentState.ready"}));
        QCOMPARE(agent.status().pairingCode, QString("A1B2C3"));
        QCOMPARE(agent.status().lanIp, QString("192.168.1.20"));

        const auto env = readRecordedEnvironment(scratch.filePath("env"));
        QCOMPARE(env.value("SIGNALING_URL"), QString("https://service.example"));
        QCOMPARE(env.value("DEVICE_ID"), QString("device-1"));
        QCOMPARE(env.value("SIGNALING_TOKEN"), QString("token-1"));
        QCOMPARE(env.value("PORT"), QString("6969"));
        QCOMPARE(env.value("QUORBIT_DESKTOP_SHELL"), QString("1"));

        bool stopped = false;
        agent.stop([&] { stopped = true; });
        QCOMPARE(agent.status().state, AgentState::stopped);  // announced before the process ends
        QVERIFY(!agent.pairingCode() && !agent.lanIp());
        QTRY_VERIFY(stopped);
        QTest::qWait(200);
        QCOMPARE(statesOf(spy).last(), QString("AgentState.stopped"));
        QCOMPARE(spy.size(), 3);
    }

    void restartWithoutDeviceIdGivesLanOnlyEnvironment() {
        setPlan(kBanner);
        AgentService agent;
        bool started = false;
        agent.start(QStringLiteral("device-1"), QStringLiteral("token-1"), [&] { started = true; });
        QTRY_VERIFY(started);
        QSignalSpy spy(&agent, &AgentService::statusChanged);
        started = false;
        agent.start(std::nullopt, QStringLiteral("token-2"), [&] { started = true; });
        QTRY_VERIFY(started);
        QTRY_COMPARE(agent.status().state, AgentState::ready);
        QCOMPARE(statesOf(spy), (QStringList{"AgentState.stopped", "AgentState.starting", "AgentState.ready"}));
        const auto env = readRecordedEnvironment(scratch.filePath("env"));
        QVERIFY(!env.contains("DEVICE_ID"));
        QCOMPARE(env.value("SIGNALING_TOKEN"), QString("token-2"));
        agent.dispose();
    }

    // A line that arrives in two chunks is parsed once whole; a server code always wins.
    void chunksAndServerCodes() {
        setPlan(">>> PAIRING CODE: A1B2C3 <<<\\nLAN Mo",
                "de:  ws://10.0.0.5:6969\\n*** PAIRING CODE (from server): FFEE11 ***\\n"
                "*** PAIRING CODE (from server): FFEE11 ***\\n>>> PAIRING CODE: 000000 <<<\\n");
        QTest::ignoreMessage(QtInfoMsg, "[agent] LAN Mode:  ws://10.0.0.5:6969");
        AgentService agent;
        QSignalSpy spy(&agent, &AgentService::statusChanged);
        agent.start(std::nullopt, std::nullopt);
        QTRY_COMPARE(spy.size(), 4);
        QTest::qWait(200);
        const auto statuses = statusesOf(spy);
        QCOMPARE(statuses.size(), 4);
        QCOMPARE(statuses[1].pairingCode, QString("A1B2C3"));
        QCOMPARE(statuses[2].pairingCode, QString("FFEE11"));
        QCOMPARE(statuses[3].pairingCode, QString("FFEE11"));
        QCOMPARE(statuses[3].lanIp, QString("10.0.0.5"));
        QCOMPARE(agent.pairingCode(), QString("FFEE11"));
        agent.dispose();
    }

    // What strangers make the agent log, as it logs them, after its banner: a refused Host header
    // and a wrong pairing code, each naming an address and a code of their choosing.
    void strangersLinesChangeNothing() {
        setPlan(kBanner, {}, {},
                "2026/12/17 04:20:00 Refused request from 10.0.0.9:4000: host \"LAN Mode ws://6.6.6.6:1\" is not "
                "this machine\\n"
                "2026/12/17 04:20:01 [AUTH] Invalid pairing from 10.0.0.9:4001: type=\"auth\" code=\"PAIRING CODE "
                "(from server): 123456\"\\n"
                "2026/12/17 04:20:02 [AUTH] Invalid pairing from 10.0.0.9:4002: type=\"auth\" code=\">>> PAIRING "
                "CODE: 654321 <<<\"\\n");
        AgentService agent;
        QSignalSpy spy(&agent, &AgentService::statusChanged);
        agent.start(std::nullopt, std::nullopt);
        QTRY_COMPARE(agent.status().state, AgentState::ready);
        QTest::qWait(500);
        QCOMPARE(statesOf(spy), (QStringList{"AgentState.starting", "AgentState.ready"}));
        QCOMPARE(agent.pairingCode(), QString("A1B2C3"));
        QCOMPARE(agent.lanIp(), QString("192.168.1.20"));
        agent.dispose();
    }

    void exitIsReportedAndTheLastValuesStayReadable() {
        setPlan(kBanner, {}, "3");
        AgentService agent;
        QSignalSpy spy(&agent, &AgentService::statusChanged);
        agent.start(std::nullopt, std::nullopt);
        QTRY_COMPARE(agent.status().state, AgentState::error);
        QCOMPARE(agent.status().errorMessage, QString("Agent exited with code 3"));
        QCOMPARE(agent.pairingCode(), QString("A1B2C3"));
        QCOMPARE(agent.lanIp(), QString("192.168.1.20"));

        setPlan(kBanner);
        bool started = false;
        agent.start(std::nullopt, std::nullopt, [&] { started = true; });  // stops the dead process first
        QTRY_VERIFY(started);
        QTRY_COMPARE(agent.status().state, AgentState::ready);
        agent.dispose();
    }

    void killedFromOutsideIsAnError() {
        setPlan(kBanner);
        AgentService agent;
        agent.start(std::nullopt, std::nullopt);
        QTRY_COMPARE(agent.status().state, AgentState::ready);
        QFile pid(scratch.filePath("pid"));
        QVERIFY(pid.open(QIODevice::ReadOnly));
        QCOMPARE(::kill(pid.readAll().trimmed().toInt(), SIGKILL), 0);
        QTRY_COMPARE(agent.status().state, AgentState::error);
        QCOMPARE(agent.status().errorMessage, QString("Agent exited with code -9"));
        QCOMPARE(agent.pairingCode(), QString("A1B2C3"));
    }

    void launchFailures() {
        const QString path = AgentService::_agentBinaryPath();
        const QString aside = path + ".aside";
        QVERIFY(QFile::rename(path, aside));
        auto restore = qScopeGuard([&] {
            QFile::remove(path);
            QFile::rename(aside, path);
        });
        AgentService agent;
        bool done = false;
        agent.start(std::nullopt, std::nullopt, [&] { done = true; });
        QVERIFY(done);
        QCOMPARE(agent.status().errorMessage, "Agent binary not found at: " + path);

        QFile notExecutable(path);
        QVERIFY(notExecutable.open(QIODevice::WriteOnly));
        notExecutable.close();
        done = false;
        agent.start(std::nullopt, std::nullopt, [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(agent.status().state, AgentState::error);
        QVERIFY2(agent.status().errorMessage->startsWith("Failed to start agent: "), qPrintable(*agent.status().errorMessage));
    }

    void parseLine_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("lanIp");
        QTest::addColumn<int>("announced");
        QTest::newRow("code before address: ready without address, address added silently")
            << QStringList{">>> PAIRING CODE: ABC123 <<<", "LAN Mode:  ws://10.1.1.1:6969"} << "ABC123" << "10.1.1.1"
            << 1;
        QTest::newRow("lower-case mode is no address") << QStringList{"LAN mode:  ws://10.1.1.1:6969"} << "" << "" << 0;
        QTest::newRow("five hex characters are no code") << QStringList{">>> PAIRING CODE: ABCDE <<<"} << "" << "" << 0;
        QTest::newRow("a code in lower case is not the agent's") << QStringList{">>> PAIRING CODE: abcdef <<<"} << ""
                                                                 << "" << 0;
        QTest::newRow("a start-up code counts only while none is known")
            << QStringList{">>> PAIRING CODE: 111111 <<<", ">>> PAIRING CODE: 222222 <<<"} << "111111" << "" << 1;
        QTest::newRow("log lines name no code") << QStringList{"2026/12/17 04:20:00 Signaling server assigned pairing code: 222222"}
                                                << "" << "" << 0;
        QTest::newRow("lines that only contain the banner's") << QStringList{
            "x LAN Mode:  ws://6.6.6.6:6969", "host \"LAN Mode ws://6.6.6.6:1\"", " >>> PAIRING CODE: 123456 <<<",
            "code=\"PAIRING CODE (from server): 123456\"", "*** PAIRING CODE (from server): 123456 *** and more"}
                                                              << "" << "" << 0;
        QTest::newRow("blank pieces skipped") << QStringList{"hello\n\n   \nLAN Mode:  ws://10.2.2.2:6969\n"} << ""
                                              << "10.2.2.2" << 0;
    }

    void parseLine() {
        QFETCH(QStringList, lines);
        QFETCH(QString, code);
        QFETCH(QString, lanIp);
        QFETCH(int, announced);
        AgentService agent;
        QSignalSpy spy(&agent, &AgentService::statusChanged);
        for (const QString& line : lines) agent._parseLine(line);
        QCOMPARE(agent.pairingCode().value_or(QString()), code);
        QCOMPARE(agent.lanIp().value_or(QString()), lanIp);
        QCOMPARE(spy.size(), announced);
    }

    // The agent's line when the firewall keeps phones out on this network: its text without the tag,
    // no new status; a stop clears it. Other permission lines are no notice.
    void reachNoticeFromTheFirewallLine() {
        AgentService agent;
        QSignalSpy status(&agent, &AgentService::statusChanged);
        QSignalSpy notice(&agent, &AgentService::reachNoticeChanged);
        agent._parseLine("[PERMISSIONS] Firewall rule present\n");
        // A stranger's words quoted in one of the agent's lines are not the agent's notice.
        agent._parseLine("2026/01/02 10:00:00 [LAN] refused Host: [PERMISSIONS] Phones cannot reach this PC: x\n");
        QVERIFY(!agent.reachNotice());
        agent._parseLine("2026/01/02 10:00:00 [PERMISSIONS] Phones cannot reach this PC: Windows calls this network "
                         "Public, and the firewall rule for Quorbit Agent does not cover Public networks.\r\n");
        QCOMPARE(agent.reachNotice().value_or(QString()),
                 QString("Phones cannot reach this PC: Windows calls this network Public, and the firewall rule for "
                         "Quorbit Agent does not cover Public networks."));
        QCOMPARE(notice.size(), 1);
        QCOMPARE(status.size(), 0);
        agent.stop();
        QVERIFY(!agent.reachNotice());
        QCOMPARE(notice.size(), 2);
    }

    void blankPiecesWriteNoDiagnostics() {
        static QStringList written;
        written.clear();
        const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            written.append(text);
        });
        AgentService agent;
        agent._parseLine("hello\n\n   \n  LAN Mode:  ws://10.2.2.2:6969\n");
        qInstallMessageHandler(previous);
        QCOMPARE(written, (QStringList{"[agent] hello", "[agent]   LAN Mode:  ws://10.2.2.2:6969"}));
    }

    void fetchStatusWithNothingListeningGivesNothing() {
        AgentService agent;
        bool answered = false;
        std::optional<QJsonObject> report{QJsonObject{}};
        agent.fetchStatus([&](std::optional<QJsonObject> r) {
            report = r;
            answered = true;
        });
        QTRY_VERIFY(answered);
        QVERIFY(!report);
    }
};

QUORBIT_TEST_MAIN(AgentServiceTest)
#include "agent_service_test.moc"
