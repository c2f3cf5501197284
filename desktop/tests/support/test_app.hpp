#pragma once
// main() of the companion's test programs: offscreen, with the preferences of a fresh user in a
// private folder, and the companion's own organisation and application names.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "config.hpp"
#include "services/agent_service.hpp"
#include "services/device_service.hpp"

// Readable values in failed comparisons.
inline char* toString(AgentState state) { return qstrdup(qPrintable(stateName(state))); }
inline char* toString(ConnectionState state) { return qstrdup(qPrintable(stateName(state))); }

// The value a call hands to its callback, waited for with the event loop running.
template <class T, class Call>
T await(Call call) {
    std::optional<T> result;
    call([&](T value) { result = std::move(value); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 20'000)) qFatal("no answer");
    return *result;
}

#define QUORBIT_TEST_MAIN(TestClass)                                         \
    int main(int argc, char* argv[]) {                                       \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                         \
        QTemporaryDir home;                                                  \
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());        \
        QApplication app(argc, argv);                                        \
        setApplicationIdentity();                                            \
        /* each test program keeps its secrets apart from the others */    \
        QCoreApplication::setApplicationName(QCoreApplication::applicationName() + "-" #TestClass); \
        TestClass test;                                                      \
        return QTest::qExec(&test, argc, argv);                              \
    }
