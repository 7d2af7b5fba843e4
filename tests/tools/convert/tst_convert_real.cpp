// Real ffmpeg runs through the job queue: conversions of a generated clip and of songs with cover
// art, a compression, sources cut while they are read, and songs refused by the compressor;
// results checked with ffprobe.
#include "TestSupport.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "i18n/I18n.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskScheduler.h"
#include "tools/format_convert/FormatConvertTask.h"
#include "tools/format_convert/FormatConvertTaskFactory.h"
#include "tools/video_compress/VideoCompressTask.h"
#include "tools/video_compress/VideoCompressTaskFactory.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

struct Probe
{
    QString formatName;
    QStringList streams; // "video:h264", "audio:aac", ...
    QStringList tracks;  // the same with the language of audio and subtitles: "audio:aac:eng", ...
    double duration = 0.0;
};

Probe probe(const QString &path)
{
    const tvxtest::ProcessResult r =
        tvxtest::runProcess(QStringLiteral("ffprobe"),
                            {"-v", "error", "-show_entries",
                             "format=format_name,duration:stream=codec_type,codec_name:stream_tags=language",
                             "-of", "json", path});
    Probe p;
    const QJsonObject root = QJsonDocument::fromJson(r.out).object();
    p.formatName = root.value("format").toObject().value("format_name").toString();
    p.duration = root.value("format").toObject().value("duration").toString().toDouble();
    for (const QJsonValue &s : root.value("streams").toArray()) {
        const QString type = s.toObject().value("codec_type").toString();
        const QString stream = type + ":" + s.toObject().value("codec_name").toString();
        const QString language = s.toObject().value("tags").toObject().value("language").toString();
        p.streams << stream;
        p.tracks << (language.isEmpty() || type == "video" ? stream : stream + ":" + language);
    }
    return p;
}

// "type:codec" of every stream, ":cover" added for a picture marked as attached picture.
QStringList pictureAwareStreams(const QString &path)
{
    const tvxtest::ProcessResult r = tvxtest::runProcess(
        QStringLiteral("ffprobe"),
        {"-v", "error", "-show_entries", "stream=codec_type,codec_name:stream_disposition=attached_pic",
         "-of", "json", path});
    QStringList streams;
    for (const QJsonValue &s : QJsonDocument::fromJson(r.out).object().value("streams").toArray()) {
        const QJsonObject stream = s.toObject();
        const bool cover = stream.value("disposition").toObject().value("attached_pic").toInt() != 0;
        streams << stream.value("codec_type").toString() + ":" + stream.value("codec_name").toString() +
                       (cover ? ":cover" : "");
    }
    return streams;
}

// An ffmpeg that cuts its input to two fifths of its size, then runs the real one on it: the
// source changes under a job that has already probed it whole. "%1" is the real program.
const char *kCuttingFFmpeg = R"SH(prev=; src=
for a in "$@"; do [ "$prev" = "-i" ] && src="$a"; prev="$a"; done
truncate -s $(( $(stat -c %s "$src") * 2 / 5 )) "$src"
exec "%1" "$@")SH";

QString freshDir(const QString &name)
{
    const QString dir = tvxtest::scratchPath(name + QStringLiteral("/x")).section(QLatin1Char('/'), 0, -2);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

QStringList filesIn(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Runs task through a job queue of its own; false when it has not ended within timeoutMs.
bool runThroughQueue(BackgroundTask *task, int timeoutMs)
{
    TaskManager manager;
    QSignalSpy finished(manager.scheduler(), &TaskScheduler::taskFinished);
    manager.submitTask(task);
    return finished.wait(timeoutMs);
}

} // namespace

class ConvertRealTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties")));
        // No "ffmpeg.exe" in this folder: the programs come from the search path.
        m_environment =
            std::make_unique<FFmpegEnvironment>(tvxtest::scratchPath(QStringLiteral("no-ffmpeg-here")));
        QVERIFY(m_environment->ready());
        m_prober = std::make_unique<FFprobeService>(m_environment.get());
        QVERIFY(!tvxtest::fixtures::smallMp4().isEmpty());
        QVERIFY(!tvxtest::fixtures::audioMp3().isEmpty());
    }

    void convert_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("formatName");
        QTest::addColumn<QStringList>("streams");
        QTest::newRow("MKV") << "MKV"
                             << "matroska,webm" << QStringList{"video:h264", "audio:aac"};
        QTest::newRow("MP3") << "MP3"
                             << "mp3" << QStringList{"audio:mp3"};
        QTest::newRow("AVI") << "AVI"
                             << "avi" << QStringList{"video:mpeg4", "audio:mp3"};
    }

    void convert()
    {
        QFETCH(QString, format);
        QFETCH(QString, formatName);
        QFETCH(QStringList, streams);

        const QString outDir = freshDir(QStringLiteral("convert-") + format);
        FormatConvertParams params;
        params.sourcePath = tvxtest::fixtures::smallMp4();
        params.outputDirectory = outDir;
        params.outputFormat = format;
        std::unique_ptr<FormatConvertTask> task(FormatConvertTaskFactory(m_prober.get()).createTask(params));
        QVERIFY(runThroughQueue(task.get(), 120000));
        QCOMPARE(task->errorText(), QString());
        QCOMPARE(task->status(), int(BackgroundTask::Completed));
        const QString expectedName = QFileInfo(params.sourcePath).completeBaseName() + "." + format.toLower();
        QCOMPARE(filesIn(outDir), QStringList{expectedName});
        const QString output = outDir + "/" + expectedName;
        QCOMPARE(task->message(),
                 i18n::t("cpp.msg.completed_with_path").replace("%1", QDir::toNativeSeparators(output)));
        const Probe p = probe(output);
        QCOMPARE(p.formatName, formatName);
        QCOMPARE(p.streams, streams);
        QVERIFY2(p.duration > 2.5 && p.duration < 3.6, qPrintable(QString::number(p.duration)));
    }

    void compress()
    {
        const QString base = freshDir(QStringLiteral("compress"));
        const QString source = base + QStringLiteral("/in/clip.mp4");
        QDir().mkpath(base + QStringLiteral("/in"));
        QVERIFY(QFile::copy(tvxtest::fixtures::smallMp4(), source));
        const QString outDir = base + QStringLiteral("/out");
        VideoCompressParams params;
        params.sourcePath = source;
        params.outputDirectory = outDir; // created by the job
        params.compressionMode = QStringLiteral("Speed");
        params.compressionRatio = 50;
        std::unique_ptr<VideoCompressTask> task(VideoCompressTaskFactory(m_prober.get()).createTask(params));
        QVERIFY(runThroughQueue(task.get(), 120000));
        QCOMPARE(task->errorText(), QString());
        QCOMPARE(task->status(), int(BackgroundTask::Completed));
        QCOMPARE(filesIn(outDir), QStringList{"clip_compressed.mp4"});
        const QString output = outDir + QStringLiteral("/clip_compressed.mp4");
        QCOMPARE(task->actualOutputSizeBytes(), QFileInfo(output).size());
        QCOMPARE(task->targetSizeText(), VideoCompressTask::formatFileSize(QFileInfo(output).size()));
        QCOMPARE(task->message(), i18n::t("tool.video_compress.task.completed_with_path",
                                          {{"path", QDir::toNativeSeparators(output)}}));
        const Probe p = probe(output);
        QVERIFY(p.formatName.contains(QLatin1String("mp4")));
        QCOMPARE(p.streams, (QStringList{"video:h264", "audio:aac"}));
        QCOMPARE(filesIn(base + QStringLiteral("/in")), QStringList{"clip.mp4"});
    }

    // A source whose name is 250 bytes of Chinese text: ffmpeg writes the temporary file and the
    // result under names that fit, and only the result is left.
    void longSourceName_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("tail");
        QTest::newRow("convert") << "convert"
                                 << ".mkv";
        QTest::newRow("compress") << "compress"
                                  << "_compressed.mp4";
    }

    void longSourceName()
    {
        QFETCH(QString, tool);
        QFETCH(QString, tail);
        const QString source = tvxtest::fixtures::longNamedMp4();
        QVERIFY(!source.isEmpty());
        QCOMPARE(QFile::encodeName(QFileInfo(source).fileName()).size(), 250);
        const QString outDir = freshDir(QStringLiteral("long-") + tool);
        const bool compress = tool == QLatin1String("compress");
        const std::unique_ptr<tools::FFmpegOutputTask> task = outputTask(
            compress, source, outDir, compress ? QStringLiteral("Source") : QStringLiteral("MKV"), 50);
        QVERIFY(runThroughQueue(task.get(), 120000));
        QCOMPARE(task->errorText(), QString());
        QCOMPARE(task->status(), int(BackgroundTask::Completed));
        const QStringList files = filesIn(outDir);
        QCOMPARE(files.size(), 1);
        const QString problem =
            tvxtest::shortenedNameProblem(files.first(), QFileInfo(source).completeBaseName(), tail);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const Probe p = probe(outDir + QLatin1Char('/') + files.first());
        QCOMPARE(p.streams, (QStringList{"video:h264", "audio:aac"}));
    }

    // Every audio track survives, and the subtitles wherever the container can hold them; what it
    // cannot hold is left out without failing the job.
    void tracksAndSubtitlesKept_data()
    {
        QTest::addColumn<bool>("compress");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("tracks");
        const QStringList mp4{"video:h264", "audio:aac:eng", "audio:aac:chi", "subtitle:mov_text:eng"};
        const QStringList mkv{"video:h264", "audio:aac:eng", "audio:aac:chi", "subtitle:subrip:eng"};
        QTest::newRow("convert to MP4") << false << "MP4" << mp4;
        QTest::newRow("convert to MOV") << false << "MOV" << mp4;
        QTest::newRow("convert to MKV") << false << "MKV" << mkv;
        QTest::newRow("convert to AVI: no subtitles there")
            << false << "AVI" << QStringList{"video:mpeg4", "audio:mp3", "audio:mp3"};
        QTest::newRow("convert to MP3: one track") << false << "MP3" << QStringList{"audio:mp3"};
        QTest::newRow("compress to MP4") << true << "MP4" << mp4;
        QTest::newRow("compress keeps MKV") << true << "Source" << mkv;
    }
    void tracksAndSubtitlesKept()
    {
        QFETCH(bool, compress);
        QFETCH(QString, format);
        QFETCH(QStringList, tracks);
        const QString source = tvxtest::fixtures::mkvWithTracks();
        QVERIFY(!source.isEmpty());
        const QString outDir =
            freshDir(QStringLiteral("tracks-") + QString(QTest::currentDataTag()).replace(' ', '_'));
        const std::unique_ptr<tools::FFmpegOutputTask> task = outputTask(compress, source, outDir, format);
        QVERIFY(runThroughQueue(task.get(), 120000));
        QCOMPARE(task->errorText(), QString());
        QCOMPARE(task->status(), int(BackgroundTask::Completed));
        const QStringList outputs = filesIn(outDir);
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(probe(outDir + "/" + outputs.first()).tracks, tracks);
    }

    // A low-rate 10-bit HEVC clip: x264 at the tool's usual floor (220 + 128 kbit/s) made it
    // bigger and reported success. Now it is either smaller or the task fails saying it cannot be,
    // without an output, and the source stays as it was.
    void compressNeverGrows()
    {
        const QString base = freshDir(QStringLiteral("never-grows"));
        const QString source = base + QStringLiteral("/in/hevc.mp4");
        QDir().mkpath(base + QStringLiteral("/in"));
        QVERIFY(QFile::copy(tvxtest::fixtures::lowRateHevcMp4(), source));
        QFile sourceFile(source);
        QVERIFY(sourceFile.open(QIODevice::ReadOnly));
        const QByteArray sourceBytes = sourceFile.readAll();
        sourceFile.close();
        const QString outDir = base + QStringLiteral("/out");
        VideoCompressParams params;
        params.sourcePath = source;
        params.outputDirectory = outDir;
        std::unique_ptr<VideoCompressTask> task(VideoCompressTaskFactory(m_prober.get()).createTask(params));
        QVERIFY(runThroughQueue(task.get(), 120000));
        const QStringList outputs = filesIn(outDir);
        if (task->status() == BackgroundTask::Completed) {
            QCOMPARE(outputs, QStringList{"hevc_compressed.mp4"});
            const qint64 outputSize = QFileInfo(outDir + QStringLiteral("/hevc_compressed.mp4")).size();
            QVERIFY2(outputSize < sourceBytes.size(),
                     qPrintable(QStringLiteral("%1 from %2 bytes").arg(outputSize).arg(sourceBytes.size())));
        } else {
            QCOMPARE(task->status(), int(BackgroundTask::Failed));
            QCOMPARE(task->errorCode(), QStringLiteral("output_not_smaller"));
            QCOMPARE(task->errorText(), i18n::t("tool.video_compress.error.cannot_shrink"));
            QCOMPARE(outputs, QStringList());
        }
        QVERIFY(sourceFile.open(QIODevice::ReadOnly));
        QVERIFY(sourceFile.readAll() == sourceBytes);
        QCOMPARE(filesIn(base + QStringLiteral("/in")), QStringList{"hevc.mp4"});
    }

    // A source cut while ffmpeg reads it: ffmpeg still ends with 0, after "partial file" for an
    // MP4 and without a word for Matroska. The job fails saying why, and leaves no file.
    void cutSourceFails_data()
    {
        QTest::addColumn<bool>("compress");
        QTest::addColumn<QString>("container");
        QTest::newRow("convert an MP4") << false << "mp4";
        QTest::newRow("convert a Matroska file") << false << "mkv";
        QTest::newRow("compress an MP4") << true << "mp4";
        QTest::newRow("compress a Matroska file") << true << "mkv";
    }
    void cutSourceFails()
    {
        QFETCH(bool, compress);
        QFETCH(QString, container);
        const QString clip = tvxtest::fixtures::twentySecondClip(container);
        QVERIFY(!clip.isEmpty());
        const QString base =
            freshDir(QStringLiteral("cut-") + QString(QTest::currentDataTag()).replace(' ', '_'));
        const QString source = base + QStringLiteral("/in/clip.") + container;
        QDir().mkpath(base + QStringLiteral("/in"));
        QVERIFY(QFile::copy(clip, source));
        const QString realFFmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        QVERIFY(!realFFmpeg.isEmpty());
        tvxtest::writeScript(base + QStringLiteral("/bin/ffmpeg.exe"),
                             QString::fromLatin1(kCuttingFFmpeg).arg(realFFmpeg));
        FFmpegEnvironment environment(base + QStringLiteral("/bin")); // ffprobe from the search path
        FFprobeService prober(&environment);
        const QString outDir = base + QStringLiteral("/out");
        const std::unique_ptr<tools::FFmpegOutputTask> task =
            outputTask(compress, source, outDir, compress ? QStringLiteral("Source") : QStringLiteral("MKV"),
                       50, &prober);
        QVERIFY(runThroughQueue(task.get(), 120000));
        QVERIFY(QFileInfo(source).size() < QFileInfo(clip).size()); // the cut happened
        QCOMPARE(task->status(), int(BackgroundTask::Failed));
        QCOMPARE(task->errorCode(), QStringLiteral("source_incomplete"));
        QCOMPARE(task->errorText(), compress ? i18n::t("tool.video_compress.error.source_incomplete")
                                             : i18n::t("cpp.msg.source_read_incomplete"));
        QCOMPARE(filesIn(outDir), QStringList());
    }

    // A song with cover art converts to every target: the cover stays a cover where the
    // container takes one, is left out where it does not, and never becomes a one-picture video.
    void coverArtConverts_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("streams");
        const QList<QPair<QString, QString>> songs{{"MP3", tvxtest::fixtures::coverArtMp3()},
                                                   {"M4A", tvxtest::fixtures::coverArtM4a()}};
        for (const auto &song : songs) {
            const QString name = song.first + QStringLiteral(" to ");
            QTest::newRow(qPrintable(name + "MP4"))
                << song.second << "MP4" << QStringList{"audio:aac", "video:mjpeg:cover"};
            QTest::newRow(qPrintable(name + "MOV")) << song.second << "MOV" << QStringList{"audio:aac"};
            QTest::newRow(qPrintable(name + "MKV"))
                << song.second << "MKV" << QStringList{"audio:aac", "video:mjpeg:cover"};
            QTest::newRow(qPrintable(name + "AVI")) << song.second << "AVI" << QStringList{"audio:mp3"};
            QTest::newRow(qPrintable(name + "MP3"))
                << song.second << "MP3" << QStringList{"audio:mp3", "video:mjpeg:cover"};
            QTest::newRow(qPrintable(name + "WAV")) << song.second << "WAV" << QStringList{"audio:pcm_s16le"};
            QTest::newRow(qPrintable(name + "AAC")) << song.second << "AAC" << QStringList{"audio:aac"};
            QTest::newRow(qPrintable(name + "FLAC"))
                << song.second << "FLAC" << QStringList{"audio:flac", "video:mjpeg:cover"};
        }
    }
    void coverArtConverts()
    {
        QFETCH(QString, source);
        QFETCH(QString, format);
        QFETCH(QStringList, streams);
        QVERIFY(!source.isEmpty());
        QCOMPARE(pictureAwareStreams(source).last(), QStringLiteral("video:mjpeg:cover"));
        const QString outDir =
            freshDir(QStringLiteral("cover-") + QString(QTest::currentDataTag()).replace(' ', '_'));
        const std::unique_ptr<tools::FFmpegOutputTask> task = outputTask(false, source, outDir, format);
        QVERIFY(runThroughQueue(task.get(), 120000));
        QCOMPARE(task->errorText(), QString());
        QCOMPARE(task->status(), int(BackgroundTask::Completed));
        const QStringList outputs = filesIn(outDir);
        QCOMPARE(outputs.size(), 1); // no cover image or temporary file left beside it
        const QString output = outDir + QLatin1Char('/') + outputs.first();
        QCOMPARE(pictureAwareStreams(output), streams);
        const double duration = probe(output).duration;
        QVERIFY2(duration > 3.5 && duration < 4.6, qPrintable(QString::number(duration)));
    }

    void compressRefusesAudio()
    {
        const QString outDir = freshDir(QStringLiteral("refuse"));
        VideoCompressParams params;
        params.sourcePath = tvxtest::fixtures::audioMp3();
        params.outputDirectory = outDir;
        std::unique_ptr<VideoCompressTask> task(VideoCompressTaskFactory(m_prober.get()).createTask(params));
        QVERIFY(runThroughQueue(task.get(), 60000));
        QCOMPARE(task->status(), int(BackgroundTask::Failed));
        QCOMPARE(task->errorCode(), QStringLiteral("invalid_video_source"));
        QCOMPARE(task->errorText(), i18n::t("tool.video_compress.error.only_video_supported"));
        QCOMPARE(filesIn(outDir), QStringList());
    }

    // A song in MP4 with its cover art is no video either: the compressor says so before ffmpeg
    // runs, rather than failing with ffmpeg's complaint about a picture it cannot store.
    void compressRefusesASongWithItsCover()
    {
        const QString outDir = freshDir(QStringLiteral("refuse-cover"));
        VideoCompressParams params;
        params.sourcePath = tvxtest::fixtures::coverArtAacMp4();
        QVERIFY(!params.sourcePath.isEmpty());
        params.outputDirectory = outDir;
        std::unique_ptr<VideoCompressTask> task(VideoCompressTaskFactory(m_prober.get()).createTask(params));
        QVERIFY(runThroughQueue(task.get(), 60000));
        QCOMPARE(task->status(), int(BackgroundTask::Failed));
        QCOMPARE(task->errorCode(), QStringLiteral("invalid_video_source"));
        QCOMPARE(task->errorText(), i18n::t("tool.video_compress.error.only_video_supported"));
        QCOMPARE(filesIn(outDir), QStringList());
    }

private:
    // A convert job, or a compress job at "Speed" with the given ratio; the shared prober unless
    // another is given.
    std::unique_ptr<tools::FFmpegOutputTask> outputTask(bool compress, const QString &source,
                                                        const QString &outDir, const QString &format,
                                                        int ratio = 70,
                                                        FFprobeService *prober = nullptr) const
    {
        if (!prober)
            prober = m_prober.get();
        if (compress) {
            VideoCompressParams params;
            params.sourcePath = source;
            params.outputDirectory = outDir;
            params.outputFormat = format;
            params.compressionMode = QStringLiteral("Speed");
            params.compressionRatio = ratio;
            return std::unique_ptr<tools::FFmpegOutputTask>(
                VideoCompressTaskFactory(prober).createTask(params));
        }
        FormatConvertParams params;
        params.sourcePath = source;
        params.outputDirectory = outDir;
        params.outputFormat = format;
        return std::unique_ptr<tools::FFmpegOutputTask>(FormatConvertTaskFactory(prober).createTask(params));
    }

    std::unique_ptr<FFmpegEnvironment> m_environment;
    std::unique_ptr<FFprobeService> m_prober;
};

QTEST_GUILESS_MAIN(ConvertRealTest)
#include "tst_convert_real.moc"
