// Where one scope's primary instance is found: its name, its lock file and the endpoint it
// listens on, all inside the user's private runtime folder.
#pragma once

#include "platform/LocalSocketAddress.h"

#include <QByteArray>
#include <QString>

class SingleInstanceEndpoint
{
public:
    explicit SingleInstanceEndpoint(const QString &scope);

    const QString &scope() const { return m_scope; }
    // Computed anew at every use: the application's names may change before the first one.
    QString serverName() const;
    QString lockFilePath() const;
    // The socket file's path (a named pipe's name on Windows).
    QString socketFilePath() const;
    // Where the random name of an abstract endpoint is published.
    QString endpointFilePath() const;
    // A runtime folder too deep for a socket file puts the endpoint in the abstract namespace.
    bool usesAbstractEndpoint() const;
    QByteArray publishedAbstractName() const;
    // Where a later start reaches the primary; invalid when nothing is published there.
    platform::LocalSocketAddress listenerAddress() const;
    // The same as text: the socket file's path, or "@" and the published abstract name; empty
    // when none is known.
    QString address() const;

    // A fresh abstract name for a listen: nobody can bind first a name nobody can predict.
    static QByteArray randomAbstractName(const QString &serverName);

private:
    QString m_scope;
};
