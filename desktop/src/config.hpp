#pragma once
// Values fixed when the companion is built (CMake cache variables). Tests point them at local
// fakes through `mutableConfig()` before any service reads them.
#include <QString>

struct BuildConfig {
    QString serviceBaseUrl;  // "https://…": signaling, devices list, QR link
    QString authUrl;         // the hosted auth service; empty: accounts are off in this build
    QString authKey;         // its publishable API key
};

const BuildConfig& config();
BuildConfig& mutableConfig();

// The organisation and application names that place the preferences and protected secrets.
void setApplicationIdentity();
