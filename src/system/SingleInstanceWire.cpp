// The hand-off's line as JSON, written by a later start and read by the running program.
#include "system/SingleInstanceWire.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace singleinstancewire {

QByteArray encodeMessage(const QString &mediaFileUrl)
{
    const QString url = mediaFileUrl.trimmed();
    QJsonObject message;
    message.insert(QStringLiteral("action"), QStringLiteral("activate"));
    if (!url.isEmpty())
        message.insert(QStringLiteral("mediaFileUrl"), url);
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

bool parseMessage(const QByteArray &line, QString *mediaFileUrl)
{
    const QByteArray text = line.trimmed();
    if (text.isEmpty())
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return false;
    const QJsonObject message = document.object();
    if (message.value(QStringLiteral("action")).toString() != QLatin1String("activate"))
        return false;
    *mediaFileUrl = message.value(QStringLiteral("mediaFileUrl")).toString().trimmed();
    return true;
}

} // namespace singleinstancewire
