#pragma once
// Secrets go only to the operating system's protected storage (Secret Service on Linux, the
// credential store on Windows), never to the preference file. Without such storage nothing is kept.
#include <QString>

#include <functional>
#include <optional>

namespace secret_store {

// `done` gets an empty text on success, else why the secret was not stored.
void write(const QString& key, const QString& value, std::function<void(QString error)> done);
// `done` gets the secret, or nothing when it is absent or cannot be read.
void read(const QString& key, std::function<void(std::optional<QString>)> done);
void remove(const QString& key, std::function<void()> done);

}  // namespace secret_store
