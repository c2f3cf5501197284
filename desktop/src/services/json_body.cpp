#include "services/json_body.hpp"

#include <QJsonDocument>
#include <QStringDecoder>

std::optional<QJsonObject> jsonObjectFromBody(const QByteArray& body) {
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(body);
    if (utf8.hasError()) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}
