// ffprobe output readers.
#include "ffmpeg/ProbeParsing.h"

#include "ffmpeg/BoundedProcess.h"
#include "ffmpeg/TimingProfile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextCodec>
#include <QTextDecoder>

#include <cmath>
#include <limits>

namespace ffmpeg {

// Accepts a JSON string (trimmed, then read as a double) or a JSON number; any other type, a
// failed parse, a non-finite value or one at or below zero returns false and leaves *seconds
// untouched. For example, " 12.5 " gives 12.5, while "N/A" and 0 give false. A null seconds
// pointer makes it a check only.
bool countedDuration(const QJsonValue &value, double *seconds)
{
    double v = 0.0;
    bool ok = false;
    if (value.isString()) {
        v = value.toString().trimmed().toDouble(&ok);
    } else if (value.isDouble()) {
        v = value.toDouble();
        ok = true;
    }
    if (!ok || !std::isfinite(v) || v <= 0.0)
        return false;
    if (seconds)
        *seconds = v;
    return true;
}

namespace {

// A number ffprobe writes as a string or a number; 0 when it is neither or out of range.
qint64 integerValue(const QJsonValue &value)
{
    if (value.isDouble()) {
        // Converting a double beyond the integer's range is undefined, so the bound comes first.
        const double v = value.toDouble();
        return std::isfinite(v) && std::abs(v) < 1e15 ? static_cast<qint64>(v) : 0;
    }
    // A string must be a whole integer after trimming: "128000" gives 128000, while "N/A", "" and
    // "12.5" fail and give 0. A JSON number is truncated instead, so 12.7 gives 12.
    bool ok = false;
    const qint64 v = value.toString().trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// A stream's own duration, else Matroska's "DURATION" tag ("HH:MM:SS.nnnnnnnnn"); 0 when neither counts.
double streamDuration(const QJsonObject &stream)
{
    double seconds = 0.0;
    if (countedDuration(stream.value(QStringLiteral("duration")), &seconds))
        return seconds;
    // A missing tag becomes an empty string, which splits into one part and returns 0.
    // "00:01:30.500000000" splits into 0, 1 and 30.5 and gives 0*3600 + 1*60 + 30.5 = 90.5
    // seconds.
    const QStringList parts = stream.value(QStringLiteral("tags"))
                                  .toObject()
                                  .value(QStringLiteral("DURATION"))
                                  .toString()
                                  .trimmed()
                                  .split(QLatin1Char(':'));
    if (parts.size() != 3)
        return 0.0;
    bool hoursOk = false;
    bool minutesOk = false;
    bool secondsOk = false;
    const double total = parts.at(0).toInt(&hoursOk) * 3600.0 + parts.at(1).toInt(&minutesOk) * 60.0 +
                         parts.at(2).toDouble(&secondsOk);
    return hoursOk && minutesOk && secondsOk && std::isfinite(total) && total > 0.0 ? total : 0.0;
}

// The turn of a video stream in degrees: the display matrix's, else the older "rotate" tag's.
int streamRotation(const QJsonObject &stream)
{
    const QJsonArray sideData = stream.value(QStringLiteral("side_data_list")).toArray();
    // The first side-data entry that has a rotation key wins. The % 360 keeps the sign, so -90
    // stays -90 and 450 becomes 90; displayedSize folds negative values itself.
    for (const QJsonValue &entry : sideData) {
        const QJsonValue rotation = entry.toObject().value(QStringLiteral("rotation"));
        if (!rotation.isUndefined() && !rotation.isNull())
            return static_cast<int>(integerValue(rotation) % 360);
    }
    const QJsonValue tag = stream.value(QStringLiteral("tags")).toObject().value(QStringLiteral("rotate"));
    return static_cast<int>(integerValue(tag) % 360);
}

// "64:45" as two positive numbers; false for "0:1", "N/A" and anything else.
bool sampleAspect(const QJsonObject &stream, int *num, int *den)
{
    // A missing value reads as an empty string, which splits into one part and returns false. *num
    // and *den are written even when false is returned, so the caller must not use them then.
    const QStringList parts =
        stream.value(QStringLiteral("sample_aspect_ratio")).toString().split(QLatin1Char(':'));
    if (parts.size() != 2)
        return false;
    bool numOk = false;
    bool denOk = false;
    *num = parts.at(0).toInt(&numOk);
    *den = parts.at(1).toInt(&denOk);
    return numOk && denOk && *num > 0 && *den > 0;
}

int clampedSide(qint64 value)
{
    // Keeps a stretched side within 1..INT_MAX, so a huge ratio cannot overflow int and a side
    // never drops to 0.
    return static_cast<int>(qBound<qint64>(1, value, std::numeric_limits<int>::max()));
}

} // namespace

void displayedSize(int width, int height, int sarNum, int sarDen, int rotationDegrees, int *displayWidth,
                   int *displayHeight)
{
    qint64 w = width;
    qint64 h = height;
    // The side is only ever enlarged, in 64-bit arithmetic with truncating division. A 720x576
    // picture at 64:45 gives w = 720*64/45 = 1024 and h = 576. At 8:9 it gives h = 576*9/8 = 648
    // and w = 720. At 1:1, or with any value at or below zero, the sizes stay as they are.
    if (width > 0 && height > 0 && sarNum > 0 && sarDen > 0) {
        if (sarNum > sarDen)
            w = clampedSide(w * sarNum / sarDen);
        else if (sarDen > sarNum)
            h = clampedSide(h * sarDen / sarNum);
    }
    // Folds any angle into 0..179 before testing, so 90, -90 (-90 + 180 = 90), 270 and 450 all
    // count as a quarter turn, while 180 and 0 do not.
    const bool quarterTurn = ((rotationDegrees % 180) + 180) % 180 == 90;
    *displayWidth = static_cast<int>(quarterTurn ? h : w);
    *displayHeight = static_cast<int>(quarterTurn ? w : h);
}

ProbeSummary parseProbeJson(const QByteArray &json)
{
    // Invalid JSON, or JSON that is not an object, returns these defaults: parsed false, duration
    // 0, and every size -1.
    ProbeSummary summary;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return summary;
    summary.parsed = true;
    const QJsonObject root = document.object();

    // The format's duration seeds the maximum. When it does not count, the maximum stays at 0 for
    // the stream pass below to raise.
    countedDuration(root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")),
                    &summary.largestDuration);
    const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
    for (const QJsonValue &streamValue : streams) {
        const QJsonObject stream = streamValue.toObject();
        const QJsonObject disposition = stream.value(QStringLiteral("disposition")).toObject();
        StreamInfo info;
        // toInt(-1) gives -1 for a missing or non-integer index, and such streams are left out of
        // summary.streams.
        info.index = stream.value(QStringLiteral("index")).toInt(-1);
        info.codecType = stream.value(QStringLiteral("codec_type")).toString();
        info.codecName = stream.value(QStringLiteral("codec_name")).toString();
        info.isDefault = disposition.value(QStringLiteral("default")).toInt(0) != 0;
        info.attachedPicture = disposition.value(QStringLiteral("attached_pic")).toInt(0) != 0;
        info.bitRate = qMax<qint64>(0, integerValue(stream.value(QStringLiteral("bit_rate"))));
        info.duration = streamDuration(stream);
        if (info.index >= 0)
            summary.streams.append(info);
    }
    // This second pass raises largestDuration with each stream's own "duration" only, not the
    // Matroska tag. It takes the size from the first video stream with a positive width and
    // height, and the break ends the pass there.
    for (const QJsonValue &streamValue : streams) {
        const QJsonObject stream = streamValue.toObject();
        double streamDuration = 0.0;
        if (countedDuration(stream.value(QStringLiteral("duration")), &streamDuration))
            summary.largestDuration = qMax(summary.largestDuration, streamDuration);
        if (stream.value(QStringLiteral("codec_type")).toString() == QLatin1String("video")) {
            const int width = stream.value(QStringLiteral("width")).toInt(0);
            const int height = stream.value(QStringLiteral("height")).toInt(0);
            if (width > 0 && height > 0) {
                summary.width = width;
                summary.height = height;
                int sarNum = 0;
                int sarDen = 0;
                // A missing or invalid sample aspect counts as 1:1, so displayedSize applies only
                // the rotation.
                if (!sampleAspect(stream, &sarNum, &sarDen))
                    sarNum = sarDen = 1;
                displayedSize(width, height, sarNum, sarDen, streamRotation(stream), &summary.displayWidth,
                              &summary.displayHeight);
                break;
            }
        }
    }
    return summary;
}

qint64 ceilSeconds(double seconds)
{
    // Rounds up: 12.1 gives 13 and 12.0 gives 12. NaN, infinity, 0 and negative values give 0.
    if (!std::isfinite(seconds) || seconds <= 0.0)
        return 0;
    // Converting a double beyond the integer's range is undefined, so the clamp comes first.
    if (seconds >= static_cast<double>(kMaxDurationSeconds))
        return kMaxDurationSeconds;
    return static_cast<qint64>(std::ceil(seconds));
}

void PacketPtsScanner::feed(const QString &text)
{
    // Every non-empty run of characters between \n or \r goes to takeLine. The unterminated tail
    // stays in m_buffer for the next chunk: "1.5\n2.0\n3." takes 1.5 and 2.0 and keeps "3.". In
    // "\r\n", the empty segment between the two is skipped by i > lineStart.
    m_buffer.append(text);
    // One pass per chunk and one removal at the end: a chunk can hold a hundred thousand lines.
    int lineStart = 0;
    const int size = m_buffer.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = m_buffer.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (i > lineStart)
                takeLine(m_buffer.midRef(lineStart, i - lineStart));
            lineStart = i + 1;
        }
    }
    m_buffer.remove(0, lineStart);
}

void PacketPtsScanner::finish()
{
    // Takes the last line when the output did not end with a newline; without this call the final
    // pts would be lost.
    takeLine(m_buffer.midRef(0));
    m_buffer.clear();
}

void PacketPtsScanner::takeLine(const QStringRef &line)
{
    // Lines that are not numbers, such as "N/A", are ignored. Because the maximum starts at 0,
    // negative pts never count.
    const QStringRef trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    bool ok = false;
    const double v = trimmed.toDouble(&ok);
    if (ok && std::isfinite(v) && v > m_maximum)
        m_maximum = v;
}

PacketScanResult scanMaxPacketPts(const QString &ffprobePath, const QString &filePath,
                                  const QString &selector, const std::atomic_bool *cancel,
                                  const std::atomic_bool *callerCancel)
{
    PacketScanResult result;
    // With no ffprobe path, nothing runs and the result is 0 with no transient failure.
    if (ffprobePath.isEmpty())
        return result;
    const TimingProfile timing = timingProfile();
    PacketPtsScanner scanner;
    // A UTF-8 decoder with state, so a character split between two reads is not lost.
    QTextDecoder decoder(QTextCodec::codecForName("UTF-8"));
    BoundedRunOptions options;
    options.timeoutMs = timing.packetScanMs;
    options.startTimeoutMs = timing.packetScanStartMs;
    options.killGraceMs = timing.killGraceMs;
    options.cancel = cancel;
    options.callerCancel = callerCancel;
    // Each stdout chunk is decoded and scanned as it arrives, so only the unfinished last line is
    // ever buffered.
    options.onStdout = [&](const QByteArray &chunk) { scanner.feed(decoder.toUnicode(chunk)); };
    const BoundedRunResult run = runBoundedProcess(
        ffprobePath,
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), selector,
         QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time"), QStringLiteral("-of"),
         QStringLiteral("csv=p=0"), QDir::toNativeSeparators(filePath)},
        options);
    scanner.finish();
    result.transientFailure = run.transientFailure();
    // The maximum is used only when the run succeeded; otherwise seconds stays 0 and the caller
    // learns from transientFailure whether the run was cut short.
    if (run.succeeded() && scanner.maximum() > 0.0)
        result.seconds = ceilSeconds(scanner.maximum());
    return result;
}

} // namespace ffmpeg
