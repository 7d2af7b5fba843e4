// The video-to-text job: its parameters, the texts the job list shows, and the names of its
// working folder, audio and result.
#include "cloud/video_to_text/VideoToTextTask.h"

#include "cloud/video_to_text/VideoToTextCloud.h"
#include "core/AppPaths.h"
#include "i18n/I18n.h"
#include "tools/ToolIds.h"
#include "tools/common/OutputNaming.h"
#include "tools/common/SizeText.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <cmath>

// Copies the source path and options from params and starts with the program's default cloud
// service, which setCloud may replace before the job is queued.
VideoToTextTask::VideoToTextTask(const QString &taskId, const VideoToTextParams &params)
    : BackgroundTask(taskId, tools::ToolIds::VideoToText), m_sourcePath(params.sourcePath),
      m_outputDirectory(params.outputDirectory), m_outputFormat(params.outputFormat),
      m_recognitionLanguage(params.recognitionLanguage), m_cloud(tools::VideoToTextCloud::defaultCloud())
{
}

// All four options are copied under one lock, so a caller never sees a mix of old and new values
// from an applyPreset running on another thread.
VideoToTextParams VideoToTextTask::params() const
{
    QMutexLocker lock(&m_paramsMutex);
    VideoToTextParams params;
    params.sourcePath = m_sourcePath;
    params.outputDirectory = m_outputDirectory;
    params.outputFormat = m_outputFormat;
    params.recognitionLanguage = m_recognitionLanguage;
    return params;
}

QString VideoToTextTask::sourcePath() const
{
    QMutexLocker lock(&m_paramsMutex);
    return m_sourcePath;
}

QString VideoToTextTask::sourceFileName() const
{
    return QFileInfo(sourcePath()).fileName();
}

QString VideoToTextTask::sourceFileSizeText() const
{
    // A negative size, which stays -1 until the probe stores one, gives an empty text.
    const qint64 bytes = sourceFileSizeBytes();
    return bytes < 0 ? QString() : formatFileSize(bytes);
}

QString VideoToTextTask::sourceFormat() const
{
    const QString suffix = QFileInfo(sourcePath()).suffix();
    return suffix.isEmpty() ? i18n::t(QStringLiteral("cpp.msg.unknown")) : suffix.toUpper();
}

QString VideoToTextTask::sourceResolution() const
{
    QMutexLocker lock(&m_paramsMutex);
    return m_sourceResolution;
}

void VideoToTextTask::setSourceResolution(const QString &text)
{
    // An empty text and an unchanged text both leave the stored resolution as it is, so it starts
    // as "Auto" until a probe reports a value.
    QMutexLocker lock(&m_paramsMutex);
    if (text.isEmpty() || text == m_sourceResolution)
        return;
    m_sourceResolution = text;
}

QString VideoToTextTask::targetFormat() const
{
    QMutexLocker lock(&m_paramsMutex);
    return m_outputFormat.trimmed().toUpper();
}

QString VideoToTextTask::targetLanguage() const
{
    QMutexLocker lock(&m_paramsMutex);
    return m_recognitionLanguage;
}

void VideoToTextTask::applyPreset(const VideoToTextParams &params)
{
    QMutexLocker lock(&m_paramsMutex);
    // A run copies the options under this lock once it has begun. Checked under the same lock, a
    // run that has begun keeps the options it copied and its row never shows others, and one
    // that has not begun yet copies these.
    if (isExecuting())
        return;
    m_outputDirectory = params.outputDirectory;
    m_outputFormat = params.outputFormat;
    m_recognitionLanguage = params.recognitionLanguage;
}

void VideoToTextTask::setCloud(tools::VideoToTextCloud *cloud)
{
    m_cloud = cloud;
}

// Matching ignores case and surrounding spaces. " word " gives "docx" and "Srt" gives "srt"; any
// other value, empty included, falls back to "txt".
QString VideoToTextTask::resolveOutputExtension(const QString &outputFormat)
{
    const QString format = outputFormat.trimmed().toUpper();
    if (format == QLatin1String("WORD"))
        return QStringLiteral("docx");
    if (format == QLatin1String("SRT"))
        return QStringLiteral("srt");
    return QStringLiteral("txt");
}

QString VideoToTextTask::resolveLanguageCode(const QString &recognitionLanguage)
{
    // English is tested first, so a text that matches both rules gives "en". The "all" rule
    // matches "other", exactly "all", or the given character. Any text matching neither rule,
    // empty included, gives "zh".
    const QString language = recognitionLanguage.trimmed().toLower();
    if (language.contains(QLatin1String("english")) || language == QLatin1String("en") ||
        language.contains(QChar(0x82F1)))
        return QStringLiteral("en");
    if (language.contains(QLatin1String("other")) || language == QLatin1String("all") ||
        language.contains(QChar(0x5176)))
        return QStringLiteral("all");
    return QStringLiteral("zh");
}

QString VideoToTextTask::formatFileSize(qint64 bytes)
{
    return tools::shortFileSizeText(bytes);
}

double VideoToTextTask::logEaseOut(double x)
{
    // Input is clamped to [0, 1]. For example, x=0 gives 0, x=0.1 gives log10(1.9)≈0.28, and x=1
    // gives log10(10)=1. Negative inputs give 0, and inputs above 1 stay at 1.
    const double clamped = x > 1.0 ? 1.0 : (x > 0.0 ? x : 0.0);
    return std::log10(1.0 + 9.0 * clamped);
}

QString VideoToTextTask::audioBaseNameFor(const QString &sourcePath)
{
    // ASCII letters, digits and '-' are kept, non-ASCII letters and digits are kept, and
    // everything else becomes '_'. For example, "my clip.v2.mp4" gives base "my clip.v2" and name
    // "my_clip_v2". A blank base becomes "audio", and the result is cut to 48 characters.
    QString base = QFileInfo(sourcePath).completeBaseName().trimmed();
    if (base.isEmpty())
        base = QStringLiteral("audio");
    QString name;
    name.reserve(base.size());
    for (const QChar c : base) {
        const ushort u = c.unicode();
        const bool asciiKept =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (u < 0x80)
            name.append(asciiKept ? c : QLatin1Char('_'));
        else
            name.append(c.isLetterOrNumber() ? c : QLatin1Char('_'));
    }
    if (name.isEmpty())
        name = QStringLiteral("audio");
    return name.left(48);
}

QString VideoToTextTask::resultOutputDirectoryFor(const VideoToTextParams &params)
{
    // An output folder set in the options wins, after trimming and with separators made forward
    // slashes; otherwise the result goes beside the source.
    const QString directory = QDir::fromNativeSeparators(params.outputDirectory.trimmed());
    if (!directory.isEmpty())
        return directory;
    return QDir::fromNativeSeparators(QFileInfo(params.sourcePath).absolutePath());
}

QString VideoToTextTask::resultFilePathFor(const VideoToTextParams &params)
{
    // The name is the source's base plus the format's extension, fitted by fittedFileName. A
    // source such as ".mp4", whose completeBaseName is empty, uses its whole file name instead.
    const QFileInfo source(params.sourcePath);
    QString name = source.completeBaseName();
    if (name.isEmpty())
        name = source.fileName();
    const QString fileName =
        tools::fittedFileName(name, QLatin1Char('.') + resolveOutputExtension(params.outputFormat));
    return QDir(resultOutputDirectoryFor(params)).filePath(fileName);
}

QString VideoToTextTask::ensureUniqueFilePath(const QString &path)
{
    // An untaken path is returned unchanged. Otherwise, for "out/a.txt", the tries are
    // "out/a_1.txt", "out/a_2.txt" and so on; with no suffix they are "out/a_1" and onward.
    if (!tools::pathIsTaken(path))
        return path;
    const QFileInfo info(path);
    const QDir folder = info.dir();
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    for (int n = 1; n <= 9999; ++n) {
        const QString name =
            tools::fittedFileName(base, suffix.isEmpty() ? QStringLiteral("_%1").arg(n)
                                                         : QStringLiteral("_%1.%2").arg(n).arg(suffix));
        const QString candidate = folder.filePath(name);
        if (!tools::pathIsTaken(candidate))
            return candidate;
    }
    // All 9999 candidates are taken. The empty path tells the caller no name was found.
    return QString();
}

QString VideoToTextTask::buildTaskTempDirectory() const
{
    // One folder per task id under the app's temporary location, so jobs with different ids never
    // share working files.
    return app::tempDirPath(QStringLiteral("Tavrixo/video_to_text/%1").arg(taskId()));
}

QString VideoToTextTask::resolveResultOutputDirectory() const
{
    return resultOutputDirectoryFor(params());
}

QString VideoToTextTask::buildResultFilePath() const
{
    return resultFilePathFor(params());
}
