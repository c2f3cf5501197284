#pragma once
// Where the companion's service is: the server the person chose, else the one the build names. One
// server answers sign-in, the devices list and the agent's signaling; a build whose account service
// lives at an address of its own keeps using it while its own server is in use.
#include <QString>

#include <expected>

struct ServiceEndpoints {
    QString server;   // devices list, the agent's SIGNALING_URL, the QR link; empty: no server
    QString authUrl;  // the account service; empty: no accounts until a server is chosen
    QString authKey;  // the build's publishable key, sent only to the build's own service
    bool operator==(const ServiceEndpoints&) const = default;
};

// The endpoints for a chosen server; an empty choice is the build's own.
ServiceEndpoints endpointsFor(const QString& chosen);
// The endpoints in force now; read at each use, so a new choice applies without a restart.
ServiceEndpoints currentEndpoints();

inline constexpr qsizetype kMaxServerUrlLength = 512;

// The address as it is stored (without a trailing "/"), or the message to show. Passwords and
// tokens travel to it, so only https, or plain http to this machine itself.
std::expected<QString, QString> validateServerUrl(const QString& text);
