#pragma once
// What the stand-in agent records of its start: the environment it saw, one KEY=value a line.
#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>

inline QMap<QString, QString> readRecordedEnvironment(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QMap<QString, QString> out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0) out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return out;
}
