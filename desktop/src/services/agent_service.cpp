#include "services/agent_service.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "services/agent_stop_signal.hpp"
#include "services/json_body.hpp"
#include "services/server_address.hpp"

QString stateName(AgentState state) {
    switch (state) {
        case AgentState::stopped: return QStringLiteral("AgentState.stopped");
        case AgentState::starting: return QStringLiteral("AgentState.starting");
        case AgentState::ready: return QStringLiteral("AgentState.ready");
        case AgentState::error: return QStringLiteral("AgentState.error");
    }
    return {};
}

AgentStatus AgentStatus::ready(const QString& pairingCode, const std::optional<QString>& lanIp) {
    return {AgentState::ready, pairingCode, lanIp, std::nullopt};
}

AgentStatus AgentStatus::failed(const QString& message) {
    return {AgentState::error, std::nullopt, std::nullopt, message};
}

namespace {

const AgentStatus kStopped{AgentState::stopped, {}, {}, {}};
const AgentStatus kStarting{AgentState::starting, {}, {}, {}};

#ifdef Q_OS_WIN
constexpr auto kAgentExecutable = "quorbit-agent.exe";
#else
constexpr auto kAgentExecutable = "quorbit-agent";
#endif

// Only the agent's own lines, whole and exactly as it prints them: its log lines quote what
// strangers send (a refused Host header, a wrong pairing code), but each starts with its time.
const QRegularExpression kServerCode(QStringLiteral(R"(^\*\*\* PAIRING CODE \(from server\): ([A-F0-9]{6}) \*\*\*$)"));
const QRegularExpression kStartupCode(QStringLiteral(R"(^>>> PAIRING CODE: ([A-F0-9]{6}) <<<$)"));
const QRegularExpression kLanAddress(QStringLiteral(R"(^LAN Mode:  ws://([0-9.]+):[0-9]+$)"));

// The agent's lines are short; a longer unfinished one is not the agent's and is dropped.
constexpr qsizetype kLongestLine = 64 * 1024;
// The agent's log line when its firewall rule does not cover the network; shown without its time and tag.
const QRegularExpression kReachNotice(
    QStringLiteral(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \[PERMISSIONS\] (Phones cannot reach this PC: [^\r\n]+)\r?$)"));

// Killed by a signal: reported like a shell's negative status, so it never reads as a clean exit.
int reportedExitCode(int exitCode, QProcess::ExitStatus exitStatus) {
    return exitStatus == QProcess::CrashExit ? -exitCode : exitCode;
}

}  // namespace

AgentService::AgentService(QObject* parent) : QObject(parent), status_(kStopped), http_(new QNetworkAccessManager(this)) {}

AgentService::~AgentService() {
    // A child QProcess still running is killed and reaped by its own destructor.
    disconnect(this, &AgentService::statusChanged, nullptr, nullptr);
}

QString AgentService::_agentBinaryPath() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kAgentExecutable);
}

void AgentService::_setStatus(const AgentStatus& status) {
    status_ = status;
    emit statusChanged(status_);
}

void AgentService::start(const std::optional<QString>& deviceId, const std::optional<QString>& token,
                         std::function<void()> done) {
    if (process_ == nullptr) {
        _launch(deviceId, token, std::move(done));
        return;
    }
    QPointer<AgentService> self(this);
    stop([self, deviceId, token, done = std::move(done)]() mutable {
        if (self) self->_launch(deviceId, token, std::move(done));
    });
}

void AgentService::_launch(const std::optional<QString>& deviceId, const std::optional<QString>& token,
                           std::function<void()> done) {
    auto finish = [done = std::move(done)] {
        if (done) done();
    };
    _setStatus(kStarting);
    const QString path = _agentBinaryPath();
    if (!QFileInfo(path).isFile()) {
        _setStatus(AgentStatus::failed(QStringLiteral("Agent binary not found at: ") + QDir::toNativeSeparators(path)));
        finish();
        return;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SIGNALING_URL"), currentEndpoints().server);
    if (deviceId) environment.insert(QStringLiteral("DEVICE_ID"), *deviceId);
    if (token) environment.insert(QStringLiteral("SIGNALING_TOKEN"), *token);
    environment.insert(QStringLiteral("PORT"), QString::number(kAgentPort));
    environment.insert(QStringLiteral("QUORBIT_DESKTOP_SHELL"), QStringLiteral("1"));
#ifdef Q_OS_WIN
    auto stopSignal = std::make_shared<AgentStopSignal>();
    if (!stopSignal->name().empty())
        environment.insert(QString::fromLatin1(AgentStopSignal::kVariable), QString::fromStdWString(stopSignal->name()));
#endif

    auto* process = new QProcess(this);
    process->setProgram(path);
    process->setProcessEnvironment(environment);
    _readFrom(process, false);
    _readFrom(process, true);
    connect(process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus exitStatus) {
        if (status_.state == AgentState::stopped) return;
        _setStatus(AgentStatus::failed(QStringLiteral("Agent exited with code %1")
                                           .arg(reportedExitCode(exitCode, exitStatus))));
    });
    // `start` completes on whichever of the two comes first; the other is then ignored.
    auto pending = std::make_shared<std::function<void()>>(std::move(finish));
#ifdef Q_OS_WIN
    connect(process, &QProcess::started, this, [this, stopSignal] { stopSignal_ = stopSignal; });
#endif
    connect(process, &QProcess::started, this, [this, process, pending] {
        process_ = process;
        if (auto done = std::exchange(*pending, {})) done();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, pending](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        _setStatus(AgentStatus::failed(QStringLiteral("Failed to start agent: ") + process->errorString()));
        process->deleteLater();
        if (auto done = std::exchange(*pending, {})) done();
    });
    process->start();
}

// Only whole lines are parsed: a line the pipe delivers in pieces is carried until its end, so
// that no piece of a line can pass for the start of one.
void AgentService::_readFrom(QProcess* process, bool standardError) {
    auto decoder = std::make_shared<QStringDecoder>(QStringConverter::Utf8);
    auto unfinished = std::make_shared<QString>();
    auto read = [this, process, decoder, unfinished, standardError] {
        const QByteArray bytes = standardError ? process->readAllStandardError() : process->readAllStandardOutput();
        const QString text = decoder->decode(bytes);
        if (decoder->hasError()) {
            qInfo().noquote() << "[agent] output dropped: not valid UTF-8";
            decoder->resetState();
            unfinished->clear();
            return;
        }
        *unfinished += text;
        const qsizetype end = unfinished->lastIndexOf(QLatin1Char('\n'));
        if (end >= 0) {
            _parseLine(unfinished->left(end + 1));
            unfinished->remove(0, end + 1);
        }
        if (unfinished->size() > kLongestLine) {
            qInfo().noquote() << "[agent] output dropped: a line longer than" << kLongestLine << "characters";
            unfinished->clear();
        }
    };
    connect(process, standardError ? &QProcess::readyReadStandardError : &QProcess::readyReadStandardOutput, this, read);
}

void AgentService::_parseLine(const QString& chunk) {
    const QStringList pieces = chunk.split(QLatin1Char('\n'));
    for (const QString& piece : pieces) {
        if (piece.trimmed().isEmpty()) continue;
        qInfo().noquote() << "[agent]" << piece;

        if (const auto server = kServerCode.match(piece); server.hasMatch()) {
            pairingCode_ = server.captured(1);
            _setStatus(AgentStatus::ready(*pairingCode_, lanIp_));
            continue;
        }
        if (!pairingCode_) {
            if (const auto startup = kStartupCode.match(piece); startup.hasMatch()) pairingCode_ = startup.captured(1);
        }
        if (const auto lan = kLanAddress.match(piece); lan.hasMatch()) lanIp_ = lan.captured(1);
        if (const auto reach = kReachNotice.match(piece); reach.hasMatch()) {
            reachNotice_ = reach.captured(1).trimmed();
            emit reachNoticeChanged();
        }
        if (pairingCode_ && status_.state != AgentState::ready) _setStatus(AgentStatus::ready(*pairingCode_, lanIp_));
    }
}

void AgentService::stop(std::function<void()> done) {
    QProcess* process = std::exchange(process_, nullptr);
    const auto stopSignal = std::exchange(stopSignal_, nullptr);
    pairingCode_.reset();
    lanIp_.reset();
    if (std::exchange(reachNotice_, std::nullopt)) emit reachNoticeChanged();
    _setStatus(kStopped);
    if (process == nullptr || process->state() == QProcess::NotRunning) {
        if (process) process->deleteLater();
        if (done) done();
        return;
    }
    // The signal lives until the agent has gone: the agent waits for it by name.
    connect(process, &QProcess::finished, process, [process, stopSignal, done = std::move(done)] {
        process->deleteLater();
        if (done) done();
    });
    // Asked first, so that the agent ends its terminal sessions and what runs in them; ended by
    // force when it has not gone within the grace time (or cannot be asked).
#ifdef Q_OS_WIN
    const bool asked = stopSignal && stopSignal->raise();
#else
    process->terminate();
    const bool asked = true;
#endif
    if (!asked) {
        process->kill();
        return;
    }
    QTimer::singleShot(kStopGraceMs, process, [process] {
        if (process->state() != QProcess::NotRunning) process->kill();
    });
}

void AgentService::fetchStatus(std::function<void(std::optional<QJsonObject>)> done) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("localhost"));
    url.setPort(kAgentPort);
    url.setPath(QStringLiteral("/status"));
    QNetworkReply* reply = http_->get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        // Any HTTP answer counts, whatever its status code; no answer at all gives nothing.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        done(answered ? jsonObjectFromBody(reply->readAll()) : std::nullopt);
    });
}

void AgentService::dispose() {
    stop();
    disconnect(this, &AgentService::statusChanged, nullptr, nullptr);
}
