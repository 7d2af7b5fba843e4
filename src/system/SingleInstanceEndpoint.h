// Where one scope's primary instance is found: its name, its lock file and the endpoint it
// listens on, all inside the user's private runtime folder.
#pragma once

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
    // The socket file's path, or "@" and the published abstract name; empty when none is known.
    QString address() const;

    // A fresh abstract name for a listen: nobody can bind first a name nobody can predict.
    static QByteArray randomAbstractName(const QString &serverName);

private:
    QString m_scope;
};

// The line one later start sends, and the running program's answers to it.
namespace singleinstancewire {

// The running program took the message: its file will be in the list.
inline constexpr char kAccepted[] = "{\"action\":\"accepted\"}\n";
// The running program is quitting and takes nothing more: the start tries again, and becomes the
// running program itself once the quitting one has let its endpoint go.
inline constexpr char kRefused[] = "{\"action\":\"refused\"}\n";
inline constexpr int kMaxAnswerBytes = 256;

// One compact JSON object and a line feed; the file only when the trimmed URL is not empty.
QByteArray encodeMessage(const QString &mediaFileUrl);
// True for an "activate" message; the trimmed file URL, maybe empty, goes to *mediaFileUrl.
bool parseMessage(const QByteArray &line, QString *mediaFileUrl);

} // namespace singleinstancewire
