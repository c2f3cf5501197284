#pragma once
// Qt reads trusted authorities only from the system's certificate folders; OpenSSL's own programs
// also honour SSL_CERT_FILE. The companion does the same, so a server whose certificate comes from
// the person's own authority is trusted by naming that authority's file.
#include <QString>

#include <expected>

// Adds the certificates of the PEM file named by SSL_CERT_FILE to the system's for every later
// connection; how many were added (0 without the variable), or why the file was not used.
std::expected<int, QString> trustCertificatesFromEnvironment();
