// ffmpeg's word on its output (see OutputWriteCheck.h).
#include "tools/common/OutputWriteCheck.h"

#include "i18n/I18n.h"

#include <QList>

namespace tools {

QString ffmpegOutputWriteError(const QByteArray &standardError, const QString &outputArgument)
{
    // ffmpeg 5 names the output in the first two; later versions print the last three, and a
    // muxer that opens each image itself says it could not open it.
    static const char *const kWriteFailures[] = {
        "Error writing trailer",         "Error closing file",
        "av_interleaved_write_frame():", "Error submitting a packet to the muxer",
        "Error muxing a packet",         "Could not open file",
    };
    const QByteArray outputPrefix = outputArgument.toUtf8() + QByteArrayLiteral(": ");
    const QList<QByteArray> lines = standardError.split('\n');
    for (const QByteArray &rawLine : lines) {
        const QByteArray line = rawLine.trimmed();
        // "<output>: Permission denied" and the like, when the output could not be created.
        if (!outputArgument.isEmpty() && line.startsWith(outputPrefix))
            return QString::fromUtf8(line);
        // The message opens the line, after the "[muxer @ 0x...] " of the part that says it: a
        // source's title or comment that reads the same is printed after its name.
        QByteArray message = line;
        if (message.startsWith('[') && message.indexOf("] ") > 0)
            message = message.mid(message.indexOf("] ") + 2);
        for (const char *failure : kWriteFailures) {
            if (message.startsWith(failure))
                return QString::fromUtf8(line);
        }
    }
    return QString();
}

QString outputWriteFailedText(const QString &reason)
{
    return i18n::t(QStringLiteral("tool.common.error.output_write_failed"),
                   {{QStringLiteral("reason"), reason}});
}

} // namespace tools
