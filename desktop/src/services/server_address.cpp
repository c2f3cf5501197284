#include "services/server_address.hpp"

#include <QHostAddress>
#include <QUrl>

#include "config.hpp"
#include "services/preferences.hpp"

ServiceEndpoints endpointsFor(const QString& chosen) {
    const BuildConfig& build = config();
    if (!chosen.isEmpty() && chosen != build.serviceBaseUrl) return {chosen, chosen, {}};
    return {build.serviceBaseUrl, build.authUrl.isEmpty() ? build.serviceBaseUrl : build.authUrl, build.authKey};
}

ServiceEndpoints currentEndpoints() { return endpointsFor(Preferences::server()); }

namespace {

bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

std::expected<QString, QString> validateServerUrl(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::unexpected(QStringLiteral("Enter the server's address, for example https://example.com:8443."));
    if (trimmed.size() > kMaxServerUrlLength) return std::unexpected(QStringLiteral("This address is too long."));
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::unexpected(QStringLiteral("Enter the full address, starting with https://, for example https://example.com:8443."));
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::unexpected(QStringLiteral("Enter only the server's address, without a name, password, \"?\" or \"#\"."));
    if (scheme == QLatin1String("http") && !isLoopback(url.host()))
        return std::unexpected(QStringLiteral("Use https:// for this server: plain http is allowed only for this computer (localhost)."));
    QUrl stored = url.adjusted(QUrl::StripTrailingSlash);
    if (stored.path() == QLatin1String("/")) stored.setPath({});
    return stored.toString();
}
