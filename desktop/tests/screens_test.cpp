// The companion's screens with real widgets, driven as a person would: the services point at a
// local fake of the hosted service, the agent is the stand-in beside this program, and the
// agent's /status is a fake on port 6969. Each screen is saved as a picture for a person to see.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <csignal>

#include "app/app_flow.hpp"
#include "config.hpp"
#include "pages/login_page.hpp"
#include "pages/pairing_page.hpp"
#include "pages/settings_page.hpp"
#include "pages/splash_page.hpp"
#include "quorbit_desktop_app.hpp"
#include "services/auth_service.hpp"
#include "services/preferences.hpp"
#include "shell.hpp"
#include "support/fake_http_server.hpp"
#include "support/standin_agent.hpp"
#include "support/test_app.hpp"
#include "theme.hpp"
#include "views/connection_status.hpp"
#include "views/controls.hpp"
#include "views/pairing_code.hpp"

namespace {

const char* kBanner = "=== Quorbit Agent (Native) ===\\nLAN Mode:  ws://192.168.1.20:6969\\n\\n>>> PAIRING CODE: 7C4A1F <<<\\n";

QJsonObject tokenAnswer() {
    return {{"access_token", "access-1"},
            {"refresh_token", "refresh-1"},
            {"expires_in", 3600},
            {"user", QJsonObject{{"id", "user-1"}, {"email", "ada@example.com"}}}};
}

HttpResponse json(int status, const QJsonObject& body) { return {status, QJsonDocument(body).toJson(QJsonDocument::Compact)}; }

void screenshot(QWidget& window, const QString& name) {
    QTest::qWait(700);  // let the entrance animations settle
    QDir().mkpath(QUORBIT_SCREENSHOT_DIR);
    QVERIFY(window.grab().save(QStringLiteral(QUORBIT_SCREENSHOT_DIR "/") + name + ".png"));
}

bool processAlive(const QString& pidFile) {
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return ::kill(file.readAll().trimmed().toInt(), 0) == 0;
}

template <class Page>
Page* topAs(QuorbitDesktopApp& app) {
    return qobject_cast<Page*>(app.top());
}

}  // namespace

class ScreensTest : public QObject {
    Q_OBJECT
    QTemporaryDir scratch;
    FakeHttpServer service{[this](const HttpRequest& request) { return serviceAnswer(request); }};
    std::function<HttpResponse(const HttpRequest&)> serviceAnswer;
    QJsonObject agentStatus{{"connected", false}};
    FakeHttpServer status4{[this](const HttpRequest&) { return json(200, agentStatus); }, 6969, QHostAddress::LocalHost};
    FakeHttpServer status6{[this](const HttpRequest&) { return json(200, agentStatus); }, 6969, QHostAddress::LocalHostIPv6};
    std::unique_ptr<QuorbitDesktopApp> app;
    std::unique_ptr<AppFlow> flow;

    QString envFile() const { return scratch.filePath("env"); }
    QString pidFile() const { return scratch.filePath("pid"); }

    QMap<QString, QString> agentEnvironment() const { return readRecordedEnvironment(envFile()); }

    int requestsTo(const QByteArray& prefix) const {
        int n = 0;
        for (const auto& request : service.requests) n += request.target.startsWith(prefix);
        return n;
    }

    void initializeAuth(const QString& url, const QString& key) {
        bool ready = false;
        AuthService::instance().initialize(url, key, [&] { ready = true; });
        QVERIFY(QTest::qWaitFor([&] { return ready; }, 20'000));
    }

    void signOutQuietly() {
        bool done = false;
        AuthService::instance().signOut([&] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 20'000));
    }

    LoginPage* openLogin() {
        flow->showLogin();
        return topAs<LoginPage>(*app);
    }

    void waitForCode(PairingPage* page) {
        QTRY_VERIFY_WITH_TIMEOUT(flow->supervisor().agent().pairingCode().has_value(), 10'000);
        QTRY_COMPARE(page->codeWidget()->shownCode(), QString("7C4A1F"));
    }

    // Signs in through the form; the pairing screen once it shows the agent's code.
    PairingPage* signInWith(LoginPage* login) {
        QTest::keyClicks(login->emailField(), "ada@example.com");
        QTest::keyClicks(login->passwordField(), "secret");
        login->_submit();
        if (!QTest::qWaitFor([&] { return topAs<PairingPage>(*app) != nullptr; }, 5'000)) return nullptr;
        PairingPage* pairing = topAs<PairingPage>(*app);
        waitForCode(pairing);
        return pairing;
    }

private slots:
    void initTestCase() {
        theme::apply();
        QVERIFY(service.isListening());
        QVERIFY(status4.isListening());
        mutableConfig().serviceBaseUrl = service.baseUrl();
        qputenv("STANDIN_ENV_FILE", envFile().toUtf8());
        qputenv("STANDIN_PID_FILE", pidFile().toUtf8());
        qputenv("STANDIN_OUT", kBanner);
    }

    void init() {
        serviceAnswer = [](const HttpRequest& request) {
            if (request.target.startsWith("/devices")) return json(200, {{"devices", QJsonArray()}});
            if (request.target.startsWith("/auth/v1/logout")) return HttpResponse{204, {}};
            return json(200, tokenAnswer());
        };
        agentStatus = {{"connected", false}};
        initializeAuth(service.baseUrl(), "publishable-key");
        signOutQuietly();
        service.requests.clear();
        QFile::remove(envFile());
        QFile::remove(pidFile());
        flow.reset();
        app = std::make_unique<QuorbitDesktopApp>();
        flow = std::make_unique<AppFlow>(*app);
        setUpWindow(*app);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    }

    void cleanup() {
        flow.reset();  // stops the agent
        app.reset();
        QTest::qWait(50);  // deferred deletions of the screens
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void windowAndTray() {
        QCOMPARE(app->windowTitle(), QString("Quorbit"));
        QCOMPARE(app->size(), QSize(480, 680));
        QCOMPARE(app->minimumSize(), QSize(400, 560));
        // The offscreen platform has no tray: the window works without one.
        QTest::ignoreMessage(QtInfoMsg, "Tray init error: no system tray available");
        QVERIFY(!_initTray(*app));
        QVERIFY(!startMinimized());
        QSettings().setValue("start_minimized", true);
        QVERIFY(startMinimized());
        QSettings().remove("start_minimized");
    }

    void splashLeadsToSignInWithoutSession() {
        flow->begin();
        QVERIFY(topAs<SplashPage>(*app));
        screenshot(*app, "splash");
        QTRY_VERIFY_WITH_TIMEOUT(topAs<LoginPage>(*app), 5'000);
        QCOMPARE(requestsTo("/auth"), 0);  // nothing to refresh
        screenshot(*app, "sign-in");
    }

    void splashLeadsToPairingWithSession() {
        bool signedIn = false;
        AuthService::instance().signIn("ada@example.com", "pw", [&](const AuthResult& r) { signedIn = r.success; });
        QTRY_VERIFY(signedIn);
        flow->begin();
        QTRY_VERIFY_WITH_TIMEOUT(topAs<PairingPage>(*app), 5'000);
        waitForCode(topAs<PairingPage>(*app));
    }

    void signInFormAndSignedInPairing() {
        LoginPage* login = openLogin();
        QTest::qWait(100);
        login->_submit();
        QCOMPARE(login->errorText(), QString("Please fill in all fields."));
        QTest::keyClicks(login->emailField(), "   ");
        QTest::keyClicks(login->passwordField(), "secret");
        login->_submit();
        QCOMPARE(login->errorText(), QString("Please fill in all fields."));
        QCOMPARE(service.requests.size(), 0);

        // Switching tabs clears the error and keeps what was typed.
        login->selectTab(false);
        QVERIFY(login->errorText().isEmpty());
        QCOMPARE(login->passwordField()->text(), QString("secret"));
        login->emailField()->setText("ada@example.com");

        // The eye shows and hides the password; the e-mail is never obscured.
        QCOMPARE(login->passwordField()->echoMode(), QLineEdit::Password);
        login->eyeButton()->trigger();
        QCOMPARE(login->passwordField()->echoMode(), QLineEdit::Normal);
        login->eyeButton()->trigger();
        QCOMPARE(login->passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(login->emailField()->echoMode(), QLineEdit::Normal);

        // Enter in the e-mail moves on; Enter in the password submits.
        login->emailField()->setFocus();
        QTRY_VERIFY(login->emailField()->hasFocus());
        QTest::keyClick(login->emailField(), Qt::Key_Return);
        QTRY_VERIFY(login->passwordField()->hasFocus());
        serviceAnswer = [](const HttpRequest&) {
            return json(200, {{"id", "user-2"}, {"email", "ada@example.com"}, {"confirmation_sent_at", "2026-01-01T00:00:00Z"}});
        };
        QTest::keyClick(login->passwordField(), Qt::Key_Return);
        QTRY_COMPARE(login->errorText(), QString("Check your email to confirm your account, then sign in."));
        QVERIFY(!login->isSignIn());
        screenshot(*app, "sign-in-error");

        init();  // a fresh service answer and window
        PairingPage* pairing = signInWith(openLogin());
        QVERIFY(pairing);
        QVERIFY(pairing->emailButton());
        QCOMPARE(pairing->emailButton()->text(), QString("ada@example.com"));
        QTRY_VERIFY(QFile::exists(envFile()));
        const auto env = agentEnvironment();
        QCOMPARE(env.value("DEVICE_ID"), QSettings().value("device_id").toString());
        QVERIFY(!env.value("DEVICE_ID").isEmpty());
        QCOMPARE(env.value("SIGNALING_TOKEN"), QString("access-1"));
        QTRY_VERIFY(requestsTo("/devices") >= 1);

        // The devices list can report a connection; only the agent poll ends it.
        serviceAnswer = [id = env.value("DEVICE_ID")](const HttpRequest& request) {
            if (!request.target.startsWith("/devices")) return HttpResponse{204, {}};
            return json(200, {{"devices", QJsonArray{QJsonObject{{"device_id", id}, {"connected_client", "Pixel 8"}}}}});
        };
        QTRY_COMPARE_WITH_TIMEOUT(pairing->statusWidget()->text(), QString("Connected — Pixel 8"), 12'000);
        screenshot(*app, "pairing-signed-in-connected");
        agentStatus = {{"connected", true}, {"client_name", "Pixel 8"}};
        QTest::qWait(3'500);
        QCOMPARE(pairing->statusWidget()->text(), QString("Connected — Pixel 8"));
        agentStatus = {{"connected", false}};
        QTRY_COMPARE_WITH_TIMEOUT(pairing->statusWidget()->text(), QString("Waiting for connection…"), 4'000);

        // Sign-out from the header stops the agent and leads to the sign-in screen.
        QVERIFY(processAlive(pidFile()));
        pairing->emailButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(topAs<LoginPage>(*app), 5'000);
        QTRY_VERIFY(!processAlive(pidFile()));
        QVERIFY(!AuthService::instance().accessToken());
        QCOMPARE(requestsTo("/auth/v1/logout"), 1);
    }

    void lanOnlyPairingStatusCopyAndSettings() {
        LoginPage* login = openLogin();
        login->_continueLanOnly();
        PairingPage* pairing = topAs<PairingPage>(*app);
        QVERIFY(pairing);
        QVERIFY(pairing->machineLine()->text().endsWith(" · Getting IP…"));
        QVERIFY(!pairing->emailButton());
        waitForCode(pairing);
        QVERIFY(pairing->machineLine()->text().endsWith(" · 192.168.1.20"));
        QCOMPARE(pairing->qrView()->content(), "quorbit://7C4A1F@" + service.baseUrl());
        QCOMPARE(pairing->browserQrView()->content(), QString("http://192.168.1.20:6969/app/#7C4A1F"));
        QCOMPARE(pairing->browserLink()->text(), QString("http://192.168.1.20:6969/app/#7C4A1F"));
        QCOMPARE(pairing->statusWidget()->text(), QString("Waiting for connection…"));
        QVERIFY(!pairing->disconnectButton()->isVisible());
        QVERIFY(!agentEnvironment().contains("DEVICE_ID"));
        screenshot(*app, "pairing-waiting");

        // A phone on the LAN shows within one poll; one without a name is "Phone".
        agentStatus = {{"connected", true}, {"client_name", "Galaxy S24"}};
        QTRY_COMPARE_WITH_TIMEOUT(pairing->statusWidget()->text(), QString("Connected — Galaxy S24"), 4'000);
        QVERIFY(pairing->disconnectButton()->isVisible());
        QVERIFY(pairing->connectedDeviceSection()->isVisible());
        screenshot(*app, "pairing-connected");
        agentStatus = {{"connected", true}, {"client_name", QJsonValue::Null}};
        QTRY_COMPARE_WITH_TIMEOUT(pairing->statusWidget()->text(), QString("Connected — Phone"), 4'000);
        agentStatus = {{"connected", false}};
        QTRY_COMPARE_WITH_TIMEOUT(pairing->statusWidget()->text(), QString("Waiting for connection…"), 4'000);
        QVERIFY(!pairing->connectedDeviceSection()->isVisible());

        // Copy: the clipboard holds the code; "Copied!" for two seconds.
        pairing->codeWidget()->copyButton()->click();
        QCOMPARE(QApplication::clipboard()->text(), QString("7C4A1F"));
        QCOMPARE(pairing->codeWidget()->copyButton()->text(), QString("Copied!"));
        QTest::qWait(1'500);
        QCOMPARE(pairing->codeWidget()->copyButton()->text(), QString("Copied!"));
        QTRY_COMPARE_WITH_TIMEOUT(pairing->codeWidget()->copyButton()->text(), QString("Copy Code"), 1'500);

        // Disconnect restarts the agent.
        QFile pid(pidFile());
        QVERIFY(pid.open(QIODevice::ReadOnly));
        const QByteArray firstPid = pid.readAll();
        pid.close();
        agentStatus = {{"connected", true}, {"client_name", "Galaxy S24"}};
        QTRY_VERIFY_WITH_TIMEOUT(pairing->disconnectButton()->isVisible(), 4'000);
        pairing->disconnectButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT([&] { QFile f(pidFile()); return f.open(QIODevice::ReadOnly) && f.readAll() != firstPid; }(), 5'000);
        waitForCode(pairing);
        agentStatus = {{"connected", false}};

        // Settings: first-start defaults, switches stored at once, launch at login registered.
        pairing->settingsButton()->click();
        auto* settings = topAs<SettingsPage>(*app);
        QVERIFY(settings);
        QVERIFY(!settings->launchAtLoginSwitch()->isChecked());
        QVERIFY(settings->startMinimizedSwitch()->isChecked());
        QVERIFY(settings->notificationsSwitch()->isChecked());
        QCOMPARE(settings->signalingUrl(), service.baseUrl());
        QVERIFY(!settings->signedInRow());
        QVERIFY(settings->signOutRow());
        screenshot(*app, "settings");

        const QString autostart = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                  "/autostart/quorbit_desktop.desktop";
        settings->launchAtLoginSwitch()->click();
        QCOMPARE(QSettings().value("launch_at_login").toBool(), true);
        QFile entry(autostart);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\""));
        entry.close();
        settings->launchAtLoginSwitch()->click();
        QVERIFY(!QFile::exists(autostart));
        settings->startMinimizedSwitch()->click();
        QCOMPARE(QSettings().value("start_minimized").toBool(), false);

        // Back: the pairing screen with its agent and code unchanged.
        static_cast<QAbstractButton*>(settings->backButton())->click();
        QTRY_COMPARE(app->top(), static_cast<QWidget*>(pairing));
        QCOMPARE(pairing->codeWidget()->shownCode(), QString("7C4A1F"));
        QVERIFY(processAlive(pidFile()));

        // Sign-out from the settings removes the pairing screen too, which stops the agent.
        pairing->settingsButton()->click();
        settings = topAs<SettingsPage>(*app);
        static_cast<QAbstractButton*>(settings->signOutRow())->click();
        QTRY_VERIFY_WITH_TIMEOUT(topAs<LoginPage>(*app), 5'000);
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pidFile()), 5'000);
        QCOMPARE(requestsTo("/devices"), 0);
    }

    // A build that names no server: the sign-in screen asks for one beside LAN only. The chosen server
    // then carries sign-in, the devices list, the agent's signaling and the QR link; the settings
    // change it, which ends the session there.
    void choosingAServer() {
        FakeHttpServer own{[this](const HttpRequest& request) { return serviceAnswer(request); }};
        const BuildConfig build = config();
        auto restore = qScopeGuard([&] {
            mutableConfig() = build;
            Preferences::setServer({});
        });
        mutableConfig() = {};
        initializeAuth({}, {});

        QPointer<LoginPage> login = openLogin();
        QVERIFY(login->isServerFormShown());
        QVERIFY(!login->emailField()->isVisible());
        QVERIFY(!login->serverLine()->isVisible());
        screenshot(*app, "sign-in-no-server");
        login->serverField()->setText("http://192.168.1.20:8080");
        QTest::keyClick(login->serverField(), Qt::Key_Return);
        QCOMPARE(login->errorText(), QString("Use https:// for this server: plain http is allowed only for this computer (localhost)."));
        screenshot(*app, "sign-in-server-refused");
        QVERIFY(Preferences::server().isEmpty());

        login->serverField()->setText(own.baseUrl() + "/");
        QTest::keyClick(login->serverField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!login, 5'000);
        login = topAs<LoginPage>(*app);
        QVERIFY(login && !login->isServerFormShown());
        QCOMPARE(Preferences::server(), own.baseUrl());
        QCOMPARE(login->serverLine()->text(), "Server: " + own.baseUrl());
        screenshot(*app, "sign-in-own-server");

        PairingPage* pairing = signInWith(login);
        QVERIFY(pairing);
        QCOMPARE(own.requests.first().target, QByteArray("/auth/v1/token?grant_type=password"));
        QVERIFY(!own.requests.first().headers.contains("apikey"));  // the build's key stays with the build's service
        QTRY_VERIFY(QFile::exists(envFile()));
        const auto env = agentEnvironment();
        QCOMPARE(env.value("SIGNALING_URL"), own.baseUrl());
        QCOMPARE(env.value("SIGNALING_TOKEN"), QString("access-1"));
        QVERIFY(!env.value("DEVICE_ID").isEmpty());
        QTRY_VERIFY(std::ranges::any_of(own.requests, [](const HttpRequest& r) { return r.target == "/devices"; }));
        QCOMPARE(pairing->qrView()->content(), "quorbit://7C4A1F@" + own.baseUrl());
        QCOMPARE(service.requests.size(), 0);

        pairing->settingsButton()->click();
        auto* settings = topAs<SettingsPage>(*app);
        QCOMPARE(settings->serverText(), own.baseUrl());
        QCOMPARE(settings->signalingUrl(), own.baseUrl());
        settings->changeServerButton()->click();
        QTRY_VERIFY(settings->serverField()->isVisible());
        QCOMPARE(settings->serverField()->text(), own.baseUrl());
        settings->serverField()->setText("own-server:8443");
        settings->_saveServer();
        QCOMPARE(settings->serverError(), QString("Enter the full address, starting with https://, for example https://example.com:8443."));
        screenshot(*app, "settings-server-refused");

        // The same server again changes nothing.
        settings->serverField()->setText(own.baseUrl());
        settings->_saveServer();
        QTest::qWait(300);
        QCOMPARE(app->top(), static_cast<QWidget*>(settings));
        QVERIFY(settings->serverError().isEmpty());
        QVERIFY(processAlive(pidFile()));

        // Emptied: back to the build's (none here), signed out at the old server, agent stopped.
        settings->changeServerButton()->click();
        settings->serverField()->clear();
        settings->_saveServer();
        QTRY_VERIFY_WITH_TIMEOUT(topAs<LoginPage>(*app), 5'000);
        QVERIFY(topAs<LoginPage>(*app)->isServerFormShown());
        QVERIFY(Preferences::server().isEmpty());
        QVERIFY(!AuthService::instance().accessToken());
        QVERIFY(std::ranges::any_of(own.requests, [](const HttpRequest& r) { return r.target == "/auth/v1/logout"; }));
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pidFile()), 5'000);
    }

    void missingAgentIsShownUnderTheSpinner() {
        const QString path = AgentService::_agentBinaryPath();
        QVERIFY(QFile::rename(path, path + ".aside"));
        auto restore = qScopeGuard([&] { QFile::rename(path + ".aside", path); });
        flow->showPairing(true);
        PairingPage* pairing = topAs<PairingPage>(*app);
        QTRY_COMPARE(pairing->codeAreaMessage()->text(), "Agent binary not found at: " + path);
        screenshot(*app, "pairing-agent-missing");
    }
};

QUORBIT_TEST_MAIN(ScreensTest)
#include "screens_test.moc"
