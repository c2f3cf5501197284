#include "services/certificate_trust.hpp"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {
// Far more than a bundle of every public authority (about 200 KB).
constexpr qint64 kMaxBundleBytes = 4 * 1024 * 1024;
}  // namespace

std::expected<int, QString> trustCertificatesFromEnvironment() {
    const QString path = qEnvironmentVariable("SSL_CERT_FILE");
    if (path.isEmpty()) return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::unexpected(path + QStringLiteral(": ") + file.errorString());
    if (file.size() > kMaxBundleBytes) return std::unexpected(path + QStringLiteral(": larger than 4 MiB"));
    const QList<QSslCertificate> added = QSslCertificate::fromData(file.read(kMaxBundleBytes), QSsl::Pem);
    if (added.isEmpty()) return std::unexpected(path + QStringLiteral(": no PEM certificate in it"));
    // Naming the authorities replaces the system's, so they are listed too.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + added);
    QSslConfiguration::setDefaultConfiguration(tls);
    return int(added.size());
}
