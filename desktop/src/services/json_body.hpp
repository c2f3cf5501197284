#pragma once
// Reading the JSON bodies of HTTP answers: strict UTF-8, and only an object counts.
#include <QByteArray>
#include <QJsonObject>

#include <optional>

std::optional<QJsonObject> jsonObjectFromBody(const QByteArray& body);
