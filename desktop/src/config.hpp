#pragma once
// Values fixed when the companion is built (CMake cache variables): the defaults a person's own
// Server setting replaces. Tests point them at local fakes through `mutableConfig()`.
#include <QString>

struct BuildConfig {
    QString serviceBaseUrl;  // "https://…": the default server (accounts, signaling, devices list, QR link)
    QString authUrl;         // an account service of its own; empty: the server's accounts
    QString authKey;         // its publishable API key
};

const BuildConfig& config();
BuildConfig& mutableConfig();

// The organisation and application names that place the preferences and protected secrets.
void setApplicationIdentity();
