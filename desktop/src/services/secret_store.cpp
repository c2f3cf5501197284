#include "services/secret_store.hpp"

#include <QCoreApplication>

#include <qt6keychain/keychain.h>

namespace secret_store {
namespace {

QString serviceName() { return QCoreApplication::organizationName() + QLatin1Char('/') + QCoreApplication::applicationName(); }

template <class Job>
Job* makeJob(const QString& key) {
    auto* job = new Job(serviceName());
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

}  // namespace

void write(const QString& key, const QString& value, std::function<void(QString)> done) {
    auto* job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* finished) {
        done(finished->error() == QKeychain::NoError ? QString() : finished->errorString());
    });
    job->start();
}

void read(const QString& key, std::function<void(std::optional<QString>)> done) {
    auto* job = makeJob<QKeychain::ReadPasswordJob>(key);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* finished) {
        if (finished->error() != QKeychain::NoError) {
            if (finished->error() != QKeychain::EntryNotFound)
                qInfo().noquote() << "[secrets] cannot read protected storage:" << finished->errorString();
            done(std::nullopt);
            return;
        }
        done(static_cast<QKeychain::ReadPasswordJob*>(finished)->textData());
    });
    job->start();
}

void remove(const QString& key, std::function<void()> done) {
    auto* job = makeJob<QKeychain::DeletePasswordJob>(key);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job*) { done(); });
    job->start();
}

}  // namespace secret_store
