// An X server of the test's own, so that the test can take it away from a running program.
#pragma once

#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

namespace tvxtest {

class OwnDisplay
{
public:
    ~OwnDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(scaledMs(5000));
        }
    }
    // The display's name (":N"), or an empty string when Xvfb did not start.
    QString start()
    {
        // -displayfd writes the number it chose once it listens: parallel tests never race for one.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x720x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!m_server.waitForStarted(scaledMs(10000)))
            return QString();
        QByteArray number;
        waitUntil(
            [&] {
                number += m_server.readAllStandardOutput();
                return number.contains('\n');
            },
            30000);
        number = number.trimmed();
        m_name = number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
        return m_name;
    }
    QString name() const { return m_name; }
    // The environment of a program that shows its windows here.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
    // Sends the signal now; wait() then waits for the server's end.
    bool signal(int signalNumber)
    {
        const qint64 pid = m_server.processId();
        return pid > 0 && ::kill(static_cast<pid_t>(pid), signalNumber) == 0;
    }
    bool wait()
    {
        return m_server.state() == QProcess::NotRunning || m_server.waitForFinished(scaledMs(10000));
    }
    bool stop(int signalNumber) { return signal(signalNumber) && wait(); }

private:
    QProcess m_server;
    QString m_name;
};

} // namespace tvxtest
