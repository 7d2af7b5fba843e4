// Real ffmpeg runs through the job queue: conversions of a generated clip and of songs with cover
// art, a compression, sources cut while they are read, healthy files that state a wrong length,
// and songs refused by the compressor; results checked with ffprobe.
#include "SourceChanges.h"
#include "TestSupport.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "i18n/I18n.h"
#include "platform/FileWriteWatch.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskScheduler.h"
#include "tools/common/SourceWatch.h"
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
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <random>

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

// An ffmpeg that first does what "rsync --inplace -t" does to its input: 200 KB of other bytes
// written over the middle, the modification time put back. Size, time and identity stay.
const char *kRewritingFFmpeg = R"SH(prev=; src=
for a in "$@"; do [ "$prev" = "-i" ] && src="$a"; prev="$a"; done
t=$(stat -c %y "$src")
sleep 0.05 # past the clock step of the job's own look at the file
dd if=/dev/urandom of="$src" bs=1024 count=200 seek=$(( $(stat -c %s "$src") / 2048 )) conv=notrunc status=none
touch -d "$t" "$src"
exec "%1" "$@")SH";

// Runs ffmpeg quietly on args writing out; false unless it left a file.
bool makeWithFFmpeg(const QStringList &args, const QString &out)
{
    const tvxtest::ProcessResult r =
        tvxtest::runProcess(QStringLiteral("ffmpeg"),
                            QStringList{"-nostdin", "-v", "error", "-y"} + args + QStringList{out}, 120000);
    if (r.exitCode != 0)
        qWarning("ffmpeg: %s", r.err.constData());
    return r.exitCode == 0 && QFileInfo(out).size() > 0;
}

QStringList lavfi(const char *graph)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QString::fromLatin1(graph)};
}

bool appendBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// The file of makeWrongLengthSource at path.
bool makeWrongLengthFile(const QString &kind, const QString &path, double *seconds)
{
    const QStringList picture = lavfi("testsrc2=size=640x360:rate=25:duration=3");
    // At a camera's rate (lossless here, about 4 Mbit/s): the compressor plans its rates over the
    // stated length, and a picture as thin as the other fixtures' leaves it none to plan with.
    const QStringList videoCodecs{"-c:v", "libx264",  "-preset", "ultrafast", "-crf",
                                  "0",    "-pix_fmt", "yuv420p", "-c:a",      "aac"};
    // Silence first: the first frames are the cheapest, so a length guessed from them runs long.
    const QStringList quietLead = lavfi("anullsrc=sample_rate=44100:duration=2") +
                                  lavfi("sine=frequency=440:sample_rate=44100:duration=8") +
                                  QStringList{"-filter_complex", "[0][1]concat=n=2:v=0:a=1"};
    if (kind == QLatin1String("vbr-mp3")) {
        *seconds = 10;
        return makeWithFFmpeg(quietLead + QStringList{"-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0"},
                              path);
    }
    if (kind == QLatin1String("adts")) {
        *seconds = 10;
        return makeWithFFmpeg(quietLead + QStringList{"-c:a", "aac", "-f", "adts"}, path);
    }
    if (kind == QLatin1String("mp3-junk")) {
        *seconds = 6;
        QByteArray junk(300 * 1024, Qt::Uninitialized);
        std::mt19937 random(2024);
        for (char &byte : junk)
            byte = static_cast<char>(random());
        return makeWithFFmpeg(lavfi("sine=frequency=440:sample_rate=44100:duration=6") +
                                  QStringList{"-c:a", "libmp3lame", "-b:a", "128k"},
                              path) &&
               appendBytes(path, junk);
    }
    if (kind == QLatin1String("joined-ts")) {
        // A recorder that restarted: the second part's clock runs 100 s ahead of the first's.
        *seconds = 6;
        const QStringList sound = lavfi("sine=frequency=440:duration=3");
        const QString second = path + QStringLiteral(".second.ts");
        QFile secondFile(second);
        const bool made = makeWithFFmpeg(picture + sound + videoCodecs + QStringList{"-f", "mpegts"}, path) &&
                          makeWithFFmpeg(picture + sound + videoCodecs +
                                             QStringList{"-output_ts_offset", "100", "-f", "mpegts"},
                                         second) &&
                          secondFile.open(QIODevice::ReadOnly) && appendBytes(path, secondFile.readAll());
        secondFile.remove();
        return made;
    }
    if (kind == QLatin1String("lying-flv")) {
        // The muxer writes the real length into onMetaData; the file then says 60 s.
        *seconds = 3;
        if (!makeWithFFmpeg(picture + lavfi("sine=frequency=440:duration=3") + videoCodecs +
                                QStringList{"-f", "flv"},
                            path))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return false;
        const QByteArray head = file.read(4096);
        // The name's length, the name, then the mark of a number.
        const QByteArray key = QByteArray::fromHex("0008") + "duration" + QByteArray(1, '\0');
        const int at = head.indexOf(key);
        QByteArray value(8, Qt::Uninitialized);
        qToBigEndian(60.0, value.data());
        return at >= 0 && file.seek(at + key.size()) && file.write(value) == value.size();
    }
    return false;
}

// A healthy file of kind in dir whose stated length is far longer than the sound and picture it
// holds; seconds is that real length. Empty when it could not be made.
QString makeWrongLengthSource(const QString &kind, const QString &dir, double *seconds)
{
    const QHash<QString, QString> extensions{
        {"vbr-mp3", "mp3"}, {"adts", "aac"}, {"mp3-junk", "mp3"}, {"joined-ts", "ts"}, {"lying-flv", "flv"}};
    const QString path = dir + QLatin1Char('/') + kind + QLatin1Char('.') + extensions.value(kind);
    return QDir().mkpath(dir) && makeWrongLengthFile(kind, path, seconds) ? path : QString();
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

    // However a job ended, it let go of its child and of its temporary files' records.
    void cleanup() { QVERIFY(tvxtest::childRecordsReleased()); }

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

        const QString outDir = tvxtest::freshScratchDir(QStringLiteral("convert-") + format);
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
        const QString base = tvxtest::freshScratchDir(QStringLiteral("compress"));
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
        const QString outDir = tvxtest::freshScratchDir(QStringLiteral("long-") + tool);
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
        const QString outDir = tvxtest::freshScratchDir(QStringLiteral("tracks-") +
                                                        QString(QTest::currentDataTag()).replace(' ', '_'));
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
        const QString base = tvxtest::freshScratchDir(QStringLiteral("never-grows"));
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
    // MP4 and without a word for Matroska. The job fails saying why, and leaves no file. So does
    // one rewritten in place by a sync program that puts its time back: ffmpeg reads other bytes
    // without a complaint.
    void cutSourceFails_data()
    {
        QTest::addColumn<bool>("compress");
        QTest::addColumn<QString>("container");
        QTest::addColumn<bool>("inPlace"); // rewritten in place with its time kept, else cut
        QTest::newRow("convert an MP4") << false << "mp4" << false;
        QTest::newRow("convert a Matroska file") << false << "mkv" << false;
        QTest::newRow("compress an MP4") << true << "mp4" << false;
        QTest::newRow("compress a Matroska file") << true << "mkv" << false;
        QTest::newRow("convert an MP4 rewritten in place, time kept") << false << "mp4" << true;
        QTest::newRow("compress a Matroska file rewritten in place, time kept") << true << "mkv" << true;
    }
    void cutSourceFails()
    {
        QFETCH(bool, compress);
        QFETCH(QString, container);
        QFETCH(bool, inPlace);
        const QString clip = tvxtest::fixtures::twentySecondClip(container);
        QVERIFY(!clip.isEmpty());
        const QString base = tvxtest::freshScratchDir(QStringLiteral("cut-") +
                                                      QString(QTest::currentDataTag()).replace(' ', '_'));
        const QString source = base + QStringLiteral("/in/clip.") + container;
        QDir().mkpath(base + QStringLiteral("/in"));
        QVERIFY(QFile::copy(clip, source));
        const QString realFFmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        QVERIFY(!realFFmpeg.isEmpty());
        tvxtest::writeScript(
            base + QStringLiteral("/bin/ffmpeg.exe"),
            QString::fromLatin1(inPlace ? kRewritingFFmpeg : kCuttingFFmpeg).arg(realFFmpeg));
        const tools::SourceFileState atStart = tools::sourceFileState(source);
        FFmpegEnvironment environment(base + QStringLiteral("/bin")); // ffprobe from the search path
        FFprobeService prober(&environment);
        const QString outDir = base + QStringLiteral("/out");
        const std::unique_ptr<tools::FFmpegOutputTask> task =
            outputTask(compress, source, outDir, compress ? QStringLiteral("Source") : QStringLiteral("MKV"),
                       50, &prober);
        QVERIFY(runThroughQueue(task.get(), 120000));
        const tools::SourceFileState atEnd = tools::sourceFileState(source);
        if (inPlace) { // the rewrite happened, and left nothing but the status change time
            QVERIFY(atEnd.statusChangedNs != atStart.statusChangedNs);
            QVERIFY(atEnd.sizeBytes == atStart.sizeBytes && atEnd.modifiedNs == atStart.modifiedNs &&
                    atEnd.inode == atStart.inode);
        } else {
            QVERIFY(QFileInfo(source).size() < QFileInfo(clip).size()); // the cut happened
        }
        QCOMPARE(task->status(), int(BackgroundTask::Failed));
        QCOMPARE(task->errorCode(), QStringLiteral("source_incomplete"));
        QCOMPARE(task->errorText(), compress ? i18n::t("tool.video_compress.error.source_incomplete")
                                             : i18n::t("cpp.msg.source_read_incomplete"));
        QCOMPARE(filesIn(outDir), QStringList());
    }

    // Changes to the source between the probe and ffmpeg's read. Another reader, "touch -a", a
    // link, a mode or an attribute leaves the bytes the job read alone: it completes. Bytes
    // written, cut or replaced, even with size and times kept or through a shared mapping, fail
    // it, and explain a failed ffmpeg better than its own words. Where the system could set no
    // watch on the source's writes, any status change must count as one.
    void sourceTouchedDuringTheRun_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("ffmpegFails");
        QTest::addColumn<bool>("watchRefused");
        QTest::addColumn<QString>("errorCode"); // empty: completed
        for (const tvxtest::SourceChange &change : tvxtest::sourceChanges())
            QTest::newRow(change.tag)
                << change.name << false << false << (change.changesBytes ? "source_incomplete" : "");
        QTest::newRow("written in place, then ffmpeg fails")
            << "rewrite-keep-time" << true << false << "source_incomplete";
        QTest::newRow("unchanged, ffmpeg fails") << "none" << true << false << "ffmpeg_failed";
        QTest::newRow("mode 444 with no watch possible") << "chmod" << false << true << "source_incomplete";
    }
    void sourceTouchedDuringTheRun()
    {
        QFETCH(QString, change);
        QFETCH(bool, ffmpegFails);
        QFETCH(bool, watchRefused);
        QFETCH(QString, errorCode);
        const QString base = tvxtest::freshScratchDir(QStringLiteral("touched-") +
                                                      QString(QTest::currentDataTag()).replace(' ', '_'));
        const QString source =
            tvxtest::agedCopy(tvxtest::fixtures::smallMp4(), base + QStringLiteral("/in/clip.mp4"));
        QVERIFY(!source.isEmpty());
        const QString handshake = base + QStringLiteral("/signals");
        QVERIFY(!tvxtest::writeHeldFFmpeg(base + QStringLiteral("/bin/ffmpeg.exe"), handshake).isEmpty());
        if (ffmpegFails)
            tvxtest::writeFile(handshake + QStringLiteral("/fail"), QByteArray());
        FFmpegEnvironment environment(base + QStringLiteral("/bin")); // ffprobe from the search path
        FFprobeService prober(&environment);
        const QString outDir = base + QStringLiteral("/out");
        const std::unique_ptr<tools::FFmpegOutputTask> task =
            outputTask(false, source, outDir, QStringLiteral("MKV"), 70, &prober);

        platform::FileWriteWatch::refuseWatchesForTesting(watchRefused);
        TaskManager manager;
        QSignalSpy finished(manager.scheduler(), &TaskScheduler::taskFinished);
        manager.submitTask(task.get());
        QVERIFY(tvxtest::heldFFmpegStarted(handshake));
        platform::FileWriteWatch::refuseWatchesForTesting(false);
        QString why;
        bool skipped = false;
        const bool changed =
            change == QLatin1String("none") || tvxtest::applySourceChange(change, source, &why, &skipped);
        tvxtest::releaseHeldFFmpeg(handshake);
        QVERIFY(finished.count() > 0 || finished.wait(tvxtest::scaledMs(120000)));
        if (skipped)
            QSKIP(qPrintable(why));
        QVERIFY2(changed, qPrintable(why));

        if (errorCode.isEmpty()) {
            QCOMPARE(task->errorText(), QString());
            QCOMPARE(task->status(), int(BackgroundTask::Completed));
            QCOMPARE(filesIn(outDir), QStringList{QStringLiteral("clip.mkv")});
            QCOMPARE(probe(outDir + QStringLiteral("/clip.mkv")).streams,
                     (QStringList{"video:h264", "audio:aac"}));
        } else {
            QCOMPARE(task->status(), int(BackgroundTask::Failed));
            QCOMPARE(task->errorCode(), errorCode);
            QCOMPARE(filesIn(outDir), QStringList());
        }
    }

    // Healthy files whose stated length is a guess far longer than what they hold: each decodes
    // whole, and the job ends "completed" with an output of the real length, not
    // "source_incomplete" with nothing.
    void wrongStatedLengthConverts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("compress");
        QTest::addColumn<QString>("format");
        QTest::newRow("convert a VBR MP3 without a frame count, quiet lead") << "vbr-mp3" << false << "FLAC";
        QTest::newRow("convert a CBR MP3 with 300 KB of junk after its last frame")
            << "mp3-junk" << false << "WAV";
        QTest::newRow("convert two TS recordings joined across a clock jump")
            << "joined-ts" << false << "MKV";
        QTest::newRow("convert an FLV whose metadata says 60 s") << "lying-flv" << false << "MP4";
        QTest::newRow("convert an ADTS AAC with a quiet lead") << "adts" << false << "MP3";
        // The compressor takes videos only, and writes MP4 for these containers.
        QTest::newRow("compress two TS recordings joined across a clock jump")
            << "joined-ts" << true << "Source";
        QTest::newRow("compress an FLV whose metadata says 60 s") << "lying-flv" << true << "Source";
    }
    void wrongStatedLengthConverts()
    {
        QFETCH(QString, kind);
        QFETCH(bool, compress);
        QFETCH(QString, format);
        const QString base = tvxtest::freshScratchDir(QStringLiteral("stated-") +
                                                      QString(QTest::currentDataTag()).replace(' ', '_'));
        double seconds = 0;
        const QString source = makeWrongLengthSource(kind, base + QStringLiteral("/in"), &seconds);
        QVERIFY(!source.isEmpty());
        const double stated = probe(source).duration;
        QVERIFY2(stated > seconds * 1.4 + 2, qPrintable(QStringLiteral("states %1 s").arg(stated)));
        const QString outDir = base + QStringLiteral("/out");
        const std::unique_ptr<tools::FFmpegOutputTask> task =
            outputTask(compress, source, outDir, format, 50);
        QVERIFY(runThroughQueue(task.get(), 120000));
        QCOMPARE(task->errorCode(), QString());
        QCOMPARE(task->status(), int(BackgroundTask::Completed));
        const QString output =
            compress ? kind + QStringLiteral("_compressed.mp4") : kind + '.' + format.toLower();
        QCOMPARE(filesIn(outDir), QStringList{output});
        const double duration = probe(outDir + QLatin1Char('/') + output).duration;
        QVERIFY2(qAbs(duration - seconds) < 0.5,
                 qPrintable(QStringLiteral("%1 s instead of %2 s").arg(duration).arg(seconds)));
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
        const QString outDir = tvxtest::freshScratchDir(QStringLiteral("cover-") +
                                                        QString(QTest::currentDataTag()).replace(' ', '_'));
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
        const QString outDir = tvxtest::freshScratchDir(QStringLiteral("refuse"));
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
        const QString outDir = tvxtest::freshScratchDir(QStringLiteral("refuse-cover"));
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
