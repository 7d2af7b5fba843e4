// Judgements of a finished ffmpeg run over its source (see SourceReadCheck.h).
#include "tools/common/SourceReadCheck.h"

#include <QList>

namespace tools {

bool reportsSourceReadError(const QByteArray &standardError, const QString &inputArgument)
{
    const QByteArray inputPrefix = inputArgument.toUtf8() + QByteArrayLiteral(": ");
    const QList<QByteArray> lines = standardError.split('\n');
    for (const QByteArray &rawLine : lines) {
        const QByteArray line = rawLine.trimmed();
        if (line.contains("partial file"))
            return true;
        // ffmpeg names the input before a read error; "corrupt input packet" and "corrupt decoded
        // frame" have the same form but reading goes on after them.
        if (!inputArgument.isEmpty() && line.startsWith(inputPrefix) &&
            !line.mid(inputPrefix.size()).startsWith("corrupt "))
            return true;
    }
    return false;
}

bool endsShort(qint64 outputSeconds, double expectedSeconds)
{
    if (outputSeconds <= 0 || !(expectedSeconds > 0))
        return false;
    const double margin = qMax(2.0, expectedSeconds / 10.0);
    return static_cast<double>(outputSeconds) + margin < expectedSeconds;
}

} // namespace tools
