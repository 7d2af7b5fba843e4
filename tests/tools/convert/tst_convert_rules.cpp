// Pure rules of the convert and compress jobs: names, ffmpeg arguments, bit-rate plan, size texts,
// option maps and the progress reader.
#include "TestSupport.h"
#include "i18n/I18n.h"
#include "tools/common/FFmpegProgressParser.h"
#include "tools/common/OutputNaming.h"
#include "tools/common/OutputWriteCheck.h"
#include "tools/common/SourceWatch.h"
#include "tools/common/StreamSelection.h"
#include "tools/format_convert/FormatConvertTask.h"
#include "tools/video_compress/VideoCompressTask.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstdio>

namespace {

// The task id given to every task built here; it appears inside the temporary names the tests
// expect, e.g. "/out/clip(2).__tvx_tmp__.T.part.mkv", and in the output path that
// outputWriteErrors passes.
const QString kTaskId = QStringLiteral("T");

// Waits until the file system's clock, which stamps changes in steps of a few milliseconds, has
// moved past the status change time ns: a change made after it cannot share that stamp.
bool waitForFileClockPast(const QString &dir, qint64 ns)
{
    // The probe sits in the same folder as the watched file, so both get their stamps from the
    // same file system clock.
    const QString probe = dir + QStringLiteral("/clock-probe");
    // The lambda is retried by tvxtest::waitUntil, and that helper's answer is returned;
    // sourceChanges wraps the call in QVERIFY, so a clock that never moves on fails the row.
    return tvxtest::waitUntil([&] {
        tvxtest::writeFile(probe, QByteArray("x"));
        return tools::sourceFileState(probe).statusChangedNs > ns;
    });
}

// Streams from "type:codec" texts in file order; a third part "default" or "cover" sets that flag.
QVector<ffmpeg::StreamInfo> streamList(const QStringList &texts)
{
    QVector<ffmpeg::StreamInfo> streams;
    for (const QString &text : texts) {
        const QStringList parts = text.split(QLatin1Char(':'));
        ffmpeg::StreamInfo stream;
        // The index is the text's position in the list. "0:2" in an expected argument list
        // therefore names the third text of that row.
        stream.index = streams.size();
        stream.codecType = parts.value(0);
        stream.codecName = parts.value(1);
        // QStringList::value returns an empty string past the end, so a two-part text such as
        // "audio:aac" sets neither flag, and one text can set at most one of them.
        stream.isDefault = parts.value(2) == QLatin1String("default");
        stream.attachedPicture = parts.value(2) == QLatin1String("cover");
        streams.append(stream);
    }
    return streams;
}

// Makes a file of exactly size bytes without writing its contents: QFile::resize extends the
// freshly truncated file. On an open or resize failure the answer is empty, which compressPlan
// checks with QVERIFY before using it.
QString sparseFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
        return QString();
    return path;
}

} // namespace

// QtTest runs the private slots in declaration order, with initTestCase first. Each name_data slot
// fills the rows that the slot of the same name then reads through QFETCH.
class ConvertRulesTest : public QObject
{
    Q_OBJECT
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as an empty array, so a missing file fails the
        // content comparisons in renameToFreeName instead of crashing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:

    // ffmpeg's word that its output did not reach the disk whole, whatever its exit code; and
    // healthy runs' texts that look like it.
    void outputWriteErrors_data()
    {
        QTest::addColumn<QByteArray>("standardError");
        QTest::addColumn<bool>("failed");
        // This is the same temporary path that outputWriteErrors passes as the output. The rows
        // that embed it test lines naming the output path itself.
        const QByteArray out = "/o/clip.__tvx_tmp__.T.part.mp4";
        QTest::newRow("trailer, ffmpeg 5")
            << "Error writing trailer of " + out + ": No space left on device\n"
            << true;
        QTest::newRow("close, ffmpeg 5") << "Error closing file " + out + ": No space left on device\n"
                                         << true;
        QTest::newRow("packet") << QByteArray("av_interleaved_write_frame(): No space left on device\n")
                                << true;
        QTest::newRow("trailer, ffmpeg 6")
            << QByteArray("[out#0/mp4 @ 0x55d] Error writing trailer: No space left on device\n") << true;
        QTest::newRow("muxer, ffmpeg 6")
            << QByteArray(
                   "[vost#0:0/libx264 @ 0x1] Error submitting a packet to the muxer: Read-only file system\n")
            << true;
        QTest::newRow("image not opened")
            << QByteArray("[image2 @ 0x55f] Could not open file : /o/a_000002.png\n") << true;
        // Only the output path followed by an error text, with no ffmpeg prefix, still counts as a
        // write failure.
        QTest::newRow("output not created") << out + ": Permission denied\n" << true;
        QTest::newRow("healthy run") << QByteArray(
                                            "Input #0, mov,mp4, from 'a.mp4':\n  Duration: 00:00:06.00\n")
                                     << false;
        // The alarming phrases sit after metadata field names, in the middle of the line, and the
        // row expects them to be ignored.
        QTest::newRow("a title that reads like one")
            << QByteArray("  Metadata:\n    title           : Error writing trailer of x: No space left\n"
                          "    comment         : av_interleaved_write_frame(): hi\n")
            << false;
        // A complaint about decoding the input says nothing about writing the output.
        QTest::newRow("a decoder's complaint")
            << QByteArray("[h264 @ 0x1] error while decoding MB 3 4\n") << false;
    }
    void outputWriteErrors()
    {
        QFETCH(QByteArray, standardError);
        QFETCH(bool, failed);
        // The function answers with the line it recognised, or an empty string. Only emptiness is
        // compared, so which line it picks is left open.
        const QString line =
            tools::ffmpegOutputWriteError(standardError, QStringLiteral("/o/clip.__tvx_tmp__.T.part.mp4"));
        QCOMPARE(!line.isEmpty(), failed);
    }
    // Although it is declared after outputWriteErrors, QtTest calls initTestCase before every
    // other slot.
    void initTestCase() { tvxtest::initTestProcess(); }

    void outputNames_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");

        // Both "clip.mkv" and "clip(1).mkv" exist, so the counter climbs to 2. The format "MKV" is
        // lowered to the extension.
        QTest::newRow("convert: two collisions")
            << "convert"
            << "in/clip.mp4"
            << "MKV" << QStringList{"clip.mkv", "clip(1).mkv"} << "clip(2).mkv";
        // The format's surrounding blanks are trimmed.
        QTest::newRow("convert: free name") << "convert"
                                            << "in/clip.mp4"
                                            << " mkv " << QStringList{} << "clip.mkv";
        // "in/.mp4" has an empty complete base name, so the convert job falls back to
        // "converted_file".
        QTest::newRow("convert: no base name") << "convert"
                                               << "in/.mp4"
                                               << "MKV" << QStringList{} << "converted_file.mkv";
        QTest::newRow("convert: never the source") << "convert"
                                                   << "a.mp4"
                                                   << "MP4" << QStringList{} << "a(1).mp4";
        // An existing "(1)" in the source's name is kept as text; a new counter is appended after
        // it.
        QTest::newRow("convert: counter in the name") << "convert"
                                                      << "a(1).mp4"
                                                      << "MP4" << QStringList{} << "a(1)(1).mp4";
        // QFileInfo's complete base name keeps every dot but the last, so "a.b" survives whole.
        QTest::newRow("convert: dots in the base") << "convert"
                                                   << "in/a.b.avi"
                                                   << "MKV" << QStringList{} << "a.b.mkv";
        // A folder named "clip.mkv" blocks the name just as a file does.
        QTest::newRow("convert: a folder takes the name")
            << "convert"
            << "in/clip.mp4"
            << "MKV" << QStringList{"clip.mkv/"} << "clip(1).mkv";
        // A finished output is never named as a temporary output is: a later start's sweep
        // would take it for one.
        QTest::newRow("convert: a source named as a temporary output")
            << "convert"
            << "in/holiday.__tvx_tmp__.0123456789ab.part.mp4"
            << "MKV" << QStringList{} << "holiday._tvx_tmp_.0123456789ab.part.mkv";
        // The compress job changes "__tvx_tmp__" to "_tvx_tmp_" in the same way, and only then
        // appends "_compressed".
        QTest::newRow("compress: a source named as a temporary output")
            << "compress"
            << "in/clip.__tvx_tmp__.e76fc971-ad44-4b8a-8442-94e54519e76d.part.mp4"
            << "Source" << QStringList{}
            << "clip._tvx_tmp_.e76fc971-ad44-4b8a-8442-94e54519e76d.part_compressed.mp4";
        // "Source" keeps the source's container where it can; an AVI source gets MP4, as this row
        // expects.
        QTest::newRow("compress: source avi") << "compress"
                                              << "in/clip.avi"
                                              << "Source" << QStringList{} << "clip_compressed.mp4";
        // Both the format word and the source's suffix are matched without regard to case; ".MOV"
        // becomes "mov".
        QTest::newRow("compress: source MOV lowered") << "compress"
                                                      << "in/clip.MOV"
                                                      << "source" << QStringList{} << "clip_compressed.mov";
        // An explicit container wins over the source's own.
        QTest::newRow("compress: MKV for any source") << "compress"
                                                      << "in/clip.avi"
                                                      << "MKV" << QStringList{} << "clip_compressed.mkv";
        // With no base name, the compress job's fallback is "compressed_video".
        QTest::newRow("compress: no base name") << "compress"
                                                << "in/.mp4"
                                                << "Source" << QStringList{} << "compressed_video.mp4";
        // The counter goes after "_compressed", not after the source's base name.
        QTest::newRow("compress: collisions")
            << "compress"
            << "in/clip.mp4"
            << "Source" << QStringList{"clip_compressed.mp4", "clip_compressed(1).mp4"}
            << "clip_compressed(2).mp4";
    }

    void outputNames()
    {
        QFETCH(QString, tool);
        QFETCH(QString, sourceName);
        QFETCH(QString, format);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);

        // Each row expects to find only its own files in the folder, so it must start empty on
        // every row; otherwise the "free name" row would meet the files made by the row before it.
        const QString dir = tvxtest::freshScratchDir(QStringLiteral("names"));
        // Writing the source first makes its name one of the taken names.
        const QString source = tvxtest::writeFile(dir + QLatin1Char('/') + sourceName, "src");
        for (const QString &name : existing) {
            // A trailing slash in the table marks a folder to create instead of a file.
            if (name.endsWith(QLatin1Char('/')))
                QDir().mkpath(dir + QLatin1Char('/') + name);
            else
                tvxtest::writeFile(dir + QLatin1Char('/') + name, "taken");
        }
        QString path;
        if (tool == QLatin1String("convert")) {
            FormatConvertParams p;
            p.sourcePath = source;
            p.outputDirectory = dir;
            p.outputFormat = format;
            // buildOutputFilePath looks at the disk, so it must run after the files above exist.
            path = FormatConvertTask(kTaskId, p, nullptr).buildOutputFilePath();
        } else {
            VideoCompressParams p;
            p.sourcePath = source;
            p.outputDirectory = dir;
            p.outputFormat = format;
            path = VideoCompressTask(kTaskId, p, nullptr).buildOutputFilePath();
        }
        // The expected answer is the full path inside the folder, not a bare name.
        QCOMPARE(path, dir + QLatin1Char('/') + expected);
    }

    // Sources named as long as a file name may be: every output and temporary name still fits
    // NAME_MAX, the base is cut between characters, and what follows it is kept whole.
    void longNamesFit_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("tail");
        // The row labels read these two lengths as bytes. A 250-byte name leaves room for a short
        // tail, while a 255-byte name is already the longest a file name may be.
        const QString cjk250 = tvxtest::longCjkFileName(250, QStringLiteral("mp4"));
        const QString cjk255 = tvxtest::longCjkFileName(255, QStringLiteral("mp4"));
        // Four bytes a character: a cut inside one would leave a broken name.
        QString astral;
        // This code point lies outside the basic plane: it takes two UTF-16 units in the QString
        // and four bytes in UTF-8. Sixty-two of them are 248 bytes; with ".mp4" the name is 252
        // bytes.
        for (int i = 0; i < 62; ++i)
            astral += QString::fromUcs4(U"\U0001F3AC");
        astral += QStringLiteral(".mp4");
        QTest::newRow("convert, 250 bytes") << "convert" << cjk250 << "MKV" << QStringList{} << ".mkv";
        QTest::newRow("convert, longer extension")
            << "convert" << cjk255 << "WEBM" << QStringList{} << ".webm";
        QTest::newRow("convert, name taken")
            << "convert" << cjk255 << "MKV" << QStringList{QStringLiteral("*.mkv")} << "(1).mkv";
        QTest::newRow("compress, 250 bytes")
            << "compress" << cjk250 << "Source" << QStringList{} << "_compressed.mp4";
        // With the first compress name taken, the counter follows "_compressed" and the base has
        // to shrink further.
        QTest::newRow("compress, name taken") << "compress" << cjk250 << "Source"
                                              << QStringList{QStringLiteral("*.mp4")} << "_compressed(1).mp4";
        QTest::newRow("convert, characters outside the basic plane")
            << "convert" << astral << "MKV" << QStringList{} << ".mkv";
    }

    void longNamesFit()
    {
        QFETCH(QString, tool);
        QFETCH(QString, sourceName);
        QFETCH(QString, format);
        QFETCH(QStringList, existing);
        QFETCH(QString, tail);

        const QString dir = tvxtest::freshScratchDir(QStringLiteral("longnames"));
        const QString source = tvxtest::writeFile(dir + QLatin1Char('/') + sourceName, "src");
        // The output is expected to begin with this base, possibly shortened.
        const QString base = QFileInfo(source).completeBaseName();
        // A 36-character id in place of "T" makes the temporary name as long as a real job's,
        // which is the hardest case for the length limit.
        const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        // The lambda builds a new task on each call because the answer depends on which names
        // exist on disk at that moment.
        const auto outputPath = [&] {
            if (tool == QLatin1String("convert")) {
                FormatConvertParams p;
                p.sourcePath = source;
                p.outputDirectory = dir;
                p.outputFormat = format;
                return FormatConvertTask(id, p, nullptr).buildOutputFilePath();
            }
            VideoCompressParams p;
            p.sourcePath = source;
            p.outputDirectory = dir;
            p.outputFormat = format;
            return VideoCompressTask(id, p, nullptr).buildOutputFilePath();
        };
        // "*" stands for the name the tool chooses first: it is taken before the second look.
        for (const QString &name : existing) {
            const QString first = QFileInfo(outputPath()).completeBaseName();
            tvxtest::writeFile(dir + QLatin1Char('/') + QString(name).replace(QLatin1Char('*'), first),
                               "taken");
        }

        const QString output = outputPath();
        // The temporary name inserts ".__tvx_tmp__.<id>.part." before the suffix, so it is longer
        // than the output and needs its own check.
        const QString temporary = tools::temporaryOutputFilePath(output, id);
        // Shortening may change only the file name, never the folder.
        QCOMPARE(QFileInfo(output).absolutePath(), dir);
        QCOMPARE(QFileInfo(temporary).absolutePath(), dir);
        // shortenedNameProblem returns an empty text when the name passes, and otherwise a
        // description, which QVERIFY2 prints.
        const QString problem = tvxtest::shortenedNameProblem(output, base, tail);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // For an output "X.mkv", this is ".__tvx_tmp__." + id + ".part.mkv": the whole part that
        // must follow the cut base unchanged.
        const QString temporaryTail =
            QStringLiteral(".__tvx_tmp__.") + id + QStringLiteral(".part.") + QFileInfo(output).suffix();
        const QString temporaryProblem = tvxtest::shortenedNameProblem(temporary, base, temporaryTail);
        QVERIFY2(temporaryProblem.isEmpty(), qPrintable(temporaryProblem));

        // The name can really be made, and ffmpeg's temporary beside it too.
        QVERIFY2(tvxtest::writeFile(output, "out") == output && QFile::exists(output), qPrintable(output));
        QFile temporaryFile(temporary);
        // Opening for writing creates the temporary file; the open fails if the file system
        // rejects a name that is too long.
        QVERIFY2(temporaryFile.open(QIODevice::WriteOnly), qPrintable(temporaryFile.errorString()));
    }

    void emptyFolderOrFormatGiveNoName()
    {
        FormatConvertParams p;
        p.sourcePath = QStringLiteral("/in/a.mp4");
        // A folder made only of blanks counts as no folder.
        p.outputDirectory = QStringLiteral("  ");
        QVERIFY(FormatConvertTask(kTaskId, p, nullptr).buildOutputFilePath().isEmpty());
        // A real folder here makes the blank format the only reason for the empty answer.
        p.outputDirectory = tvxtest::scratchDir();
        p.outputFormat = QStringLiteral(" ");
        QVERIFY(FormatConvertTask(kTaskId, p, nullptr).buildOutputFilePath().isEmpty());
    }

    void temporaryNames_data()
    {
        QTest::addColumn<QString>("finalPath");
        QTest::addColumn<QString>("expected");
        // Only the last suffix is moved behind the marker; "(2)" stays part of the base.
        QTest::newRow("plain") << "/out/clip(2).mkv"
                               << "/out/clip(2).__tvx_tmp__.T.part.mkv";
        // Complete base name "a.b" and complete suffix "b.mkv", as QFileInfo reads them.
        QTest::newRow("several dots") << "/out/a.b.mkv"
                                      << "/out/a.b.__tvx_tmp__.T.part.mkv";
        // With no suffix, the name ends in ".part" with no trailing dot.
        QTest::newRow("no suffix") << "/out/clip"
                                   << "/out/clip.__tvx_tmp__.T.part";
        // An empty final path gives an empty temporary path, with no marker standing alone.
        QTest::newRow("empty") << ""
                               << "";
    }

    void temporaryNames()
    {
        QFETCH(QString, finalPath);
        QFETCH(QString, expected);
        // The free function and both tasks' methods must agree. The tasks are built with default
        // parameters, so their answer depends only on the id and the path.
        QCOMPARE(tools::temporaryOutputFilePath(finalPath, kTaskId), expected);
        QCOMPARE(FormatConvertTask(kTaskId, FormatConvertParams(), nullptr)
                     .buildTemporaryOutputFilePath(finalPath),
                 expected);
        QCOMPARE(VideoCompressTask(kTaskId, VideoCompressParams(), nullptr)
                     .buildTemporaryOutputFilePath(finalPath),
                 expected);
    }

    // The finished file takes a free name and never replaces one that appeared meanwhile; a
    // failure that no fresh name can mend ends the attempts.
    void renameToFreeName()
    {
        // mkpath is needed because scratchPath is only asked for a path here, unlike
        // freshScratchDir.
        const QString dir = tvxtest::scratchPath(QStringLiteral("commit"));
        QVERIFY(QDir().mkpath(dir));
        const QString temporary = dir + QStringLiteral("/a.part.mkv");
        const QString first = dir + QStringLiteral("/a.mkv");
        const QString second = dir + QStringLiteral("/a(1).mkv");
        tvxtest::writeFile(temporary, "new");
        // The first name is taken by another file, as if it had appeared while the job ran.
        tvxtest::writeFile(first, "someone else's");
        QStringList asked;
        // The callback receives the name that just failed (empty on the first call) and returns
        // the next one to try: first on the opening call, second after that.
        const auto names = [&](const QString &last) {
            asked << last;
            return last.isEmpty() ? first : second;
        };
        // The rename onto "a.mkv" must not replace the existing file, so the callback is asked
        // again and the file lands at "a(1).mkv".
        QCOMPARE(tools::renameToFreeName(temporary, names), second);
        // This records that the callback got an empty text first and the refused name second.
        QCOMPARE(asked, (QStringList{QString(), first}));
        // The earlier file's contents prove it was left alone.
        QCOMPARE(readAll(first), QByteArray("someone else's"));
        QCOMPARE(readAll(second), QByteArray("new"));

        // No temporary file: nothing to retry. The same taken name again: no endless loop.
        int calls = 0;
        QVERIFY(tools::renameToFreeName(temporary, [&](const QString &) {
                    ++calls;
                    return dir + QStringLiteral("/b.mkv");
                }).isEmpty());
        QCOMPARE(calls, 1);
        // A new temporary file, so this case fails only through the name.
        tvxtest::writeFile(temporary, "again");
        calls = 0;
        // The callback always answers with the taken first name. The repeat of the same answer
        // stops the loop after two calls and returns an empty path.
        QVERIFY(tools::renameToFreeName(temporary, [&](const QString &) {
                    ++calls;
                    return first;
                }).isEmpty());
        QCOMPARE(calls, 2);
        // After giving up, the temporary file is still in place with its contents.
        QCOMPARE(readAll(temporary), QByteArray("again"));
    }

    void outputFolder()
    {
        // The expected text comes through i18n, so the comparison holds in whichever language the
        // process has loaded.
        const QString empty = i18n::t(QStringLiteral("cpp.msg.output_directory_empty"));
        FormatConvertParams p;
        QString error;
        p.outputDirectory = QStringLiteral(" ");
        // A blank folder is refused with the "empty" message instead of being created.
        QVERIFY(!FormatConvertTask(kTaskId, p, nullptr).ensureOutputDirectoryReady(&error));
        QCOMPARE(error, empty);

        p.outputDirectory =
            tvxtest::scratchPath(QStringLiteral("made/deep/x")).section(QLatin1Char('/'), 0, -2) +
            QStringLiteral("/new");
        QVERIFY(FormatConvertTask(kTaskId, p, nullptr).ensureOutputDirectoryReady(&error));
        QVERIFY(QFileInfo(p.outputDirectory).isDir());

        // A regular file where a parent folder should be (permissions do not stop root).
        const QString blocker = tvxtest::writeFile(tvxtest::scratchPath(QStringLiteral("blocker")), "x");
        VideoCompressParams c;
        c.outputDirectory = blocker + QStringLiteral("/sub");
        // The error is cleared so that the comparison proves the second call set it again.
        error.clear();
        QVERIFY(!VideoCompressTask(kTaskId, c, nullptr).ensureOutputDirectoryReady(&error));
        QCOMPARE(error, i18n::t(QStringLiteral("tool.common.error.output_dir_create_failed")));
    }

    void convertArguments_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("videoCodec");
        QTest::addColumn<QString>("frameRate");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QString>("videoBitrate");
        QTest::addColumn<QString>("audioCodec");
        QTest::addColumn<QString>("audioBitrate");
        QTest::addColumn<QStringList>("middle");

        // "Auto" leaves each choice to the container's default.
        const QString A = QStringLiteral("Auto");
        // With everything on Auto, MP4 gets libx264 and AAC at 192k.
        QTest::newRow("MP4 auto") << "MP4" << A << A << A << A << A << A
                                  << QStringList{"-c:v", "libx264", "-c:a", "aac", "-b:a", "192k"};
        QTest::newRow("MKV auto") << "MKV" << A << A << A << A << A << A
                                  << QStringList{"-c:v", "libx264", "-c:a", "aac", "-b:a", "192k"};
        // Audio-only containers drop the picture with -vn and ignore every video setting given.
        QTest::newRow("MP3 audio only")
            << "MP3"
            << "H.265"
            << "30"
            << "1280x720"
            << "2400" << A << A << QStringList{"-vn", "-c:a", "libmp3lame", "-b:a", "192k"};
        // WAV gets 16-bit PCM and never a bit rate.
        QTest::newRow("WAV") << "WAV" << A << A << A << A << A << A
                             << QStringList{"-vn", "-c:a", "pcm_s16le"};
        // The format word is trimmed and matched without case, and a lossless FLAC output ignores
        // the audio bit rate given.
        QTest::newRow("FLAC with a bit rate")
            << " flac " << A << A << A << A << A << "320" << QStringList{"-vn", "-c:a", "flac"};
        QTest::newRow("AAC") << "AAC" << A << A << A << A << A << A
                             << QStringList{"-vn", "-c:a", "aac", "-b:a", "192k"};
        // AVI's Auto codecs are mpeg4 and libmp3lame.
        QTest::newRow("AVI auto") << "AVI" << A << A << A << A << A << A
                                  << QStringList{"-c:v", "mpeg4", "-c:a", "libmp3lame", "-b:a", "192k"};
        // A copied video stream takes no -b:v, even when a rate is given.
        QTest::newRow("copy drops the video bit rate")
            << "MP4"
            << "Copy" << A << A << "2400" << A << A
            << QStringList{"-c:v", "copy", "-c:a", "aac", "-b:a", "192k"};
        // A bare number gets a "k" appended: "2400" becomes "2400k".
        QTest::newRow("H.264 with a bit rate")
            << "MOV"
            << "H.264" << A << A << "2400" << A << A
            << QStringList{"-c:v", "libx264", "-b:v", "2400k", "-c:a", "aac", "-b:a", "192k"};
        // The frame rate is trimmed, and -r and -vf scale are emitted even with Copy.
        QTest::newRow("rate and scale, even with copy")
            << "MKV"
            << "Copy"
            << " 29.97 "
            << "1920x1080" << A << A << A
            << QStringList{"-c:v", "copy", "-r",   "29.97", "-vf", "scale=1920x1080",
                           "-c:a", "aac",  "-b:a", "192k"};
        // An unknown codec name goes to ffmpeg as written, and "3M" keeps its own unit. The audio
        // codec "MP3" maps to libmp3lame, and "256" becomes "256k".
        QTest::newRow("H.265, VP9-like pass-through, units kept")
            << "MKV"
            << "libfoo" << A << A << "3M"
            << "MP3"
            << "256" << QStringList{"-c:v", "libfoo", "-b:v", "3M", "-c:a", "libmp3lame", "-b:a", "256k"};
        // An empty frame rate and a blank resolution add nothing, and "0" stays "0" without a "k".
        QTest::newRow("H.265 and zero bit rate kept as text")
            << "MKV"
            << "H.265"
            << ""
            << " "
            << "0" << A << A << QStringList{"-c:v", "libx265", "-b:v", "0", "-c:a", "aac", "-b:a", "192k"};
        // PCM audio never gets -b:a, even with "192" given.
        QTest::newRow("VP9, PCM never gets a bit rate")
            << "MKV"
            << "VP9" << A << A << A << "PCM"
            << "192" << QStringList{"-c:v", "libvpx-vp9", "-c:a", "pcm_s16le"};
        // Copied audio takes no bit rate.
        QTest::newRow("MPEG-4, audio copy")
            << "AVI"
            << "MPEG-4" << A << A << A << "Copy" << A << QStringList{"-c:v", "mpeg4", "-c:a", "copy"};
        QTest::newRow("FLAC codec in MKV")
            << "MKV" << A << A << A << A << "FLAC" << A << QStringList{"-c:v", "libx264", "-c:a", "flac"};
        // A blank audio bit rate leaves out -b:a altogether, instead of falling back to 192k.
        QTest::newRow("empty audio bit rate") << "MP4" << A << A << A << A << "AAC"
                                              << " " << QStringList{"-c:v", "libx264", "-c:a", "aac"};
    }

    void convertArguments()
    {
        QFETCH(QString, format);
        QFETCH(QString, videoCodec);
        QFETCH(QString, frameRate);
        QFETCH(QString, resolution);
        QFETCH(QString, videoBitrate);
        QFETCH(QString, audioCodec);
        QFETCH(QString, audioBitrate);
        QFETCH(QStringList, middle);

        FormatConvertParams p;
        p.sourcePath = QStringLiteral("/in/a.avi");
        p.outputFormat = format;
        p.videoCodec = videoCodec;
        p.frameRate = frameRate;
        p.resolution = resolution;
        p.videoBitrate = videoBitrate;
        p.audioCodec = audioCodec;
        p.audioBitrate = audioBitrate;
        const QString temporary = QStringLiteral("/out/a.__tvx_tmp__.T.part.mp4");
        // The fixed head: no stdin, no banner, overwrite with -y, the input, machine-readable
        // progress on stdout (the form FFmpegProgressParser reads), and no stats line. The row's
        // middle follows, and the output path always comes last.
        const QStringList expected = QStringList{"-nostdin",  "-hide_banner", "-y",     "-i",
                                                 "/in/a.avi", "-progress",    "pipe:1", "-nostats"} +
                                     middle + QStringList{temporary};
        // This is the two-argument overload with no stream selection, so no -map appears in the
        // expected list.
        QCOMPARE(FormatConvertTask::buildFFmpegArguments(p, temporary), expected);
    }

    // What each container keeps of a source's streams; the rest is named in the log, never a failure.
    void streamSelection_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("streams");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QList<int>>("leftOut");
        // Seven streams, indices 0 to 6: video, two audio tracks (the second one default), SubRip,
        // ASS, a bitmap subtitle and a data stream.
        const QStringList film{"video:h264",      "audio:aac",    "audio:ac3:default",
                               "subtitle:subrip", "subtitle:ass", "subtitle:hdmv_pgs_subtitle",
                               "data:bin_data"};
        // The text subtitles 3 and 4 are converted to mov_text with per-output subtitle indices
        // s:0 and s:1; the bitmap subtitle 5 and the data stream 6 are left out.
        QTest::newRow("mp4: text subtitles as mov_text")
            << "mp4" << film
            << QStringList{"-map", "0:0",    "-map",     "0:1",  "-map", "0:2",    "-map",
                           "0:3",  "-c:s:0", "mov_text", "-map", "0:4",  "-c:s:1", "mov_text"}
            << QList<int>{5, 6};
        // The extension is matched without case. Matroska copies all three subtitles, so only the
        // data stream is left out.
        QTest::newRow("mkv: subtitles as they are")
            << "MKV" << film
            << QStringList{"-map", "0:0",  "-map", "0:1",    "-map", "0:2",  "-map", "0:3",    "-c:s:0",
                           "copy", "-map", "0:4",  "-c:s:1", "copy", "-map", "0:5",  "-c:s:2", "copy"}
            << QList<int>{6};
        // mov_text cannot go into Matroska as it is, so it becomes srt.
        QTest::newRow("mkv: mov_text becomes srt")
            << "mkv" << QStringList{"video:h264", "subtitle:mov_text"}
            << QStringList{"-map", "0:0", "-map", "0:1", "-c:s:0", "srt"} << QList<int>{};
        // AVI keeps the video and both audio tracks and drops every subtitle and the data stream.
        QTest::newRow("avi: no subtitles")
            << "avi" << film << QStringList{"-map", "0:0", "-map", "0:1", "-map", "0:2"}
            << QList<int>{3, 4, 5, 6};
        // MP3 keeps one audio track, the default one at index 2, and leaves out the other six
        // streams.
        QTest::newRow("mp3: the default audio track only")
            << "mp3" << film << QStringList{"-map", "0:2"} << QList<int>{0, 1, 3, 4, 5, 6};
        // With no default track, the first audio track is kept and the second is left out.
        QTest::newRow("wav without a default: the first")
            << "wav" << QStringList{"audio:aac", "audio:aac"} << QStringList{"-map", "0:0"} << QList<int>{1};
        // When a moving picture exists, the cover at index 0 is left out and only streams 1 and 2
        // are mapped.
        QTest::newRow("a cover gives way to the moving picture")
            << "mov" << QStringList{"video:mjpeg:cover", "video:h264", "audio:aac"}
            << QStringList{"-map", "0:1", "-map", "0:2"} << QList<int>{0};
        // A song's cover stays a cover where the container takes one, and never becomes a video.
        const QStringList song{"audio:mp3", "video:mjpeg:cover"};
        // The cover is mapped, copied as it is, and flagged attached_pic on the first output video
        // stream.
        const QStringList keptCover{"-map",        "0:0", "-map", "0:1", "-c:v:0", "copy", "-disposition:v:0",
                                    "attached_pic"};
        QTest::newRow("mp4: a song's cover stays its cover") << "mp4" << song << keptCover << QList<int>{};
        QTest::newRow("mp3: a song's cover stays its cover") << "mp3" << song << keptCover << QList<int>{};
        QTest::newRow("flac: a song's cover stays its cover") << "flac" << song << keptCover << QList<int>{};
        // A BMP cover is re-encoded as PNG for MP4 but keeps the attached_pic flag.
        QTest::newRow("mp4: a cover of another format becomes a PNG")
            << "mp4" << QStringList{"audio:aac", "video:bmp:cover"}
            << QStringList{"-map", "0:0", "-map", "0:1", "-c:v:0", "png", "-disposition:v:0", "attached_pic"}
            << QList<int>{};
        // Matroska neither maps the cover nor lists it as left out: it goes through
        // attachedCoverStream, as coverArguments shows.
        QTest::newRow("mkv: the cover is attached as a file, not mapped")
            << "mkv" << song << QStringList{"-map", "0:0"} << QList<int>{};
        // These four containers keep no cover, so stream 1 is named in the log.
        QTest::newRow("mov keeps no cover") << "mov" << song << QStringList{"-map", "0:0"} << QList<int>{1};
        QTest::newRow("avi keeps no cover") << "avi" << song << QStringList{"-map", "0:0"} << QList<int>{1};
        QTest::newRow("wav keeps no cover") << "wav" << song << QStringList{"-map", "0:0"} << QList<int>{1};
        QTest::newRow("aac keeps no cover") << "aac" << song << QStringList{"-map", "0:0"} << QList<int>{1};
        // Without stream information nothing is mapped, and ffmpeg's own defaults decide.
        QTest::newRow("streams unknown: ffmpeg chooses")
            << "mp4" << QStringList{} << QStringList{} << QList<int>{};
    }
    void streamSelection()
    {
        QFETCH(QString, extension);
        QFETCH(QStringList, streams);
        QFETCH(QStringList, arguments);
        QFETCH(QList<int>, leftOut);
        // The container is named by its bare extension, as a file suffix gives it.
        const tools::StreamSelection selection = tools::selectStreams(extension, streamList(streams));
        QCOMPARE(selection.arguments, arguments);
        // The left-out entries are log texts; only their "stream N (" beginning is checked, in
        // order.
        QCOMPARE(selection.leftOut.size(), leftOut.size());
        for (int i = 0; i < leftOut.size(); ++i)
            QVERIFY2(selection.leftOut.at(i).startsWith(QStringLiteral("stream %1 (").arg(leftOut.at(i))),
                     qPrintable(selection.leftOut.at(i)));
    }

    // A kept cover leaves the picture options out: it goes over as it is, and an audio container
    // keeps its picture. Matroska attaches the image ffmpeg wrote before.
    void coverArguments()
    {
        // An MP3 song with an MJPEG cover: audio at 0, cover at 1.
        const QVector<ffmpeg::StreamInfo> song = streamList({"audio:mp3", "video:mjpeg:cover"});
        FormatConvertParams p;
        p.sourcePath = QStringLiteral("/in/song.mp3");
        // The resolution and frame rate are set only to show that a kept cover drops them.
        p.resolution = QStringLiteral("1280x720");
        p.frameRate = QStringLiteral("30");
        // The suffix ".x" does not matter here: the arguments use this path as it stands.
        const QString temporary = QStringLiteral("/out/song.__tvx_tmp__.T.part.x");
        for (const QString &format : {QStringLiteral("MP4"), QStringLiteral("MP3"), QStringLiteral("FLAC")}) {
            p.outputFormat = format;
            // selectStreams takes the lowercase extension, while the parameters hold the format
            // word.
            const tools::StreamSelection streams = tools::selectStreams(format.toLower(), song);
            QVERIFY(streams.keepsCover);
            const QStringList args = FormatConvertTask::buildFFmpegArguments(p, temporary, streams);
            // -vn would drop the cover; -vf, -r or -c:v would re-encode it into a video.
            for (const char *absent : {"-vn", "-vf", "-r", "-c:v", "-attach"})
                QVERIFY2(!args.contains(QLatin1String(absent)), qPrintable(format + ": " + args.join(' ')));
            QVERIFY(args.contains(QStringLiteral("attached_pic")));
        }

        p.outputFormat = QStringLiteral("MKV");
        const tools::StreamSelection mkv = tools::selectStreams(QStringLiteral("mkv"), song);
        QVERIFY(mkv.keepsCover);
        // Index 1 is the source stream to extract, and "jpg" comes from the MJPEG codec.
        QCOMPARE(mkv.attachedCoverStream, 1);
        QCOMPARE(mkv.attachedCoverExtension, QStringLiteral("jpg"));
        // The fourth argument is the path of the image written beforehand; only then do -attach
        // and its metadata appear.
        const QStringList args =
            FormatConvertTask::buildFFmpegArguments(p, temporary, mkv, QStringLiteral("/out/cover.jpg"));
        // Only the audio is mapped. The image is attached as the first attachment stream, with a
        // MIME type and a file name, and the output still comes last.
        const QStringList tail{"-map",
                               "0:0",
                               "-attach",
                               "/out/cover.jpg",
                               "-metadata:s:t:0",
                               "mimetype=image/jpeg",
                               "-metadata:s:t:0",
                               "filename=cover.jpg",
                               temporary};
        // Only the last tail.size() arguments are compared, so the options before them stay free.
        QCOMPARE(args.mid(args.size() - tail.size()), tail);
        QVERIFY(!args.contains(QStringLiteral("-vf")));
        // An image ffmpeg could not write is no attachment.
        QVERIFY(
            !FormatConvertTask::buildFFmpegArguments(p, temporary, mkv).contains(QStringLiteral("-attach")));

        // A cover beside a moving picture gives way to it, and the picture options hold.
        const tools::StreamSelection film = tools::selectStreams(
            QStringLiteral("mp4"), streamList({"video:mjpeg:cover", "video:h264", "audio:aac"}));
        // A cover beside a moving picture is not kept, so the resolution given earlier produces
        // -vf again.
        QVERIFY(!film.keepsCover);
        QVERIFY(FormatConvertTask::buildFFmpegArguments(p, temporary, film).contains(QStringLiteral("-vf")));
    }

    // ffmpeg ends with 0 when its source is cut while it reads it; what it says and the length of
    // what it wrote tell.
    void sourceReadErrors_data()
    {
        QTest::addColumn<QByteArray>("standardError");
        QTest::addColumn<bool>("readError");
        QTest::newRow("clean run") << QByteArray("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/in/a.mp4':\n")
                                   << false;
        // This MP4 demuxer message names no path, yet it counts as a read failure.
        QTest::newRow("an MP4 index past the end of the file")
            << QByteArray(
                   "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55c7f04f9540] stream 1, offset 0x6b1ed3: partial file\n")
            << true;
        // The source path followed by a colon and the invalid-data text counts, wherever the line
        // sits in the output.
        QTest::newRow("reading the source failed")
            << QByteArray("frame=1\n/in/a.mp4: Invalid data found when processing input\n") << true;
        // Decoder messages name a stream, not the source path, and so do not count.
        QTest::newRow("a decoder's complaints of a stream started between key frames")
            << QByteArray("[h264 @ 0x1] decode_slice_header error\n"
                          "Error while decoding stream #0:0: Invalid data found when processing input\n")
            << false;
        // A corrupt packet names the path, but reading goes on afterwards, so it does not count.
        QTest::newRow("a corrupt packet, after which reading goes on")
            << QByteArray("/in/a.mp4: corrupt input packet in stream 0\n") << false;
        // A longer name that merely begins with the source path is another file; the path must be
        // followed directly by its colon.
        QTest::newRow("another file's name") << QByteArray("/in/a.mp4.srt: Invalid data found\n") << false;
    }
    void sourceReadErrors()
    {
        QFETCH(QByteArray, standardError);
        QFETCH(bool, readError);
        QCOMPARE(tools::reportsSourceReadError(standardError, QStringLiteral("/in/a.mp4")), readError);
    }

    // What the end of a run compares with the source as the job found it. Reading it leaves it
    // as it was; a cut, an append, a rewrite, a replacement or a removal does not.
    void sourceChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("description");
        // An unchanged file gives an empty description.
        QTest::newRow("read whole") << "read" << false << "";
        // The size goes from 4096 to 1000 bytes, and the write also moves the modification time,
        // hence ", modified".
        QTest::newRow("cut") << "truncate" << true << "size 4096 -> 1000 bytes, modified";
        // 4096 + 1024 appended bytes = 5120.
        QTest::newRow("grown") << "append" << true << "size 4096 -> 5120 bytes, modified";
        // Overwriting all 4096 bytes keeps the size, so only the time reveals the change.
        QTest::newRow("rewritten in place, same size") << "rewrite" << true << "modified";
        // What "rsync --inplace -t" leaves: other bytes, the same size, time and identity.
        QTest::newRow("rewritten in place, time set back")
            << "rewrite-keep-time" << true << "changed with its modification time kept";
        // A touch that sets the time it already had: nothing tells it from the rewrite above.
        QTest::newRow("time set to what it was")
            << "touch-same-time" << true << "changed with its modification time kept";
        // The same size and time but a new inode: another file now holds the name.
        QTest::newRow("replaced by a file of the same size and time")
            << "replace" << true << "replaced by another file";
        // A missing file is described as "gone".
        QTest::newRow("removed") << "remove" << true << "gone";
    }
    void sourceChanges()
    {
        QFETCH(QString, change);
        QFETCH(bool, changed);
        QFETCH(QString, description);
        // A folder per change keeps one row's files and probe away from another's.
        const QString dir = tvxtest::freshScratchDir(QStringLiteral("source-state-") + change);
        const QString path = tvxtest::writeFile(dir + QStringLiteral("/clip.mkv"), QByteArray(4096, 'a'));
        // An hour back: no write below can fall within the file system's clock step of it.
        const QDateTime madeAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
        // The modification time is set an hour back here, before the state below is taken.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(madeAt, QFileDevice::FileModificationTime));
        file.close();
        // This snapshot is what the job would record at its start.
        const tools::SourceFileState before = tools::sourceFileState(path);
        QVERIFY(before.exists);
        QCOMPARE(before.sizeBytes, qint64(4096));
        // Unless the clock has passed this stamp, the status change caused by a rewrite that keeps
        // its time could share the stamp and go unnoticed.
        QVERIFY(waitForFileClockPast(dir, before.statusChangedNs));

        // ReadWrite does not truncate, so "rewrite" overwrites in place and keeps 4096 bytes, and
        // Append makes the write land at the end.
        const QIODevice::OpenMode mode = change == QLatin1String("read")     ? QIODevice::ReadOnly
                                         : change == QLatin1String("append") ? QIODevice::Append
                                                                             : QIODevice::ReadWrite;
        QVERIFY(file.open(mode));
        if (change == QLatin1String("read")) {
            QCOMPARE(file.readAll().size(), 4096);
        } else if (change == QLatin1String("truncate")) {
            // resize cuts the open file to 1000 bytes.
            QVERIFY(file.resize(1000));
        } else if (change == QLatin1String("append")) {
            QCOMPARE(file.write(QByteArray(1024, 'b')), qint64(1024));
        } else if (change == QLatin1String("rewrite")) {
            QCOMPARE(file.write(QByteArray(4096, 'c')), qint64(4096));
        } else if (change == QLatin1String("rewrite-keep-time")) {
            // Bytes 1024 to 3071 are overwritten; the size stays 4096.
            QVERIFY(file.seek(1024));
            QCOMPARE(file.write(QByteArray(2048, 'c')), qint64(2048));
            // The flush must come before setFileTime: bytes still buffered would reach the disk
            // after the time was set and move it again.
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(madeAt, QFileDevice::FileModificationTime));
        } else if (change == QLatin1String("touch-same-time")) {
            // Only the time is set, to the value it already had, which still changes the status
            // change time.
            QVERIFY(file.setFileTime(madeAt, QFileDevice::FileModificationTime));
        } else if (change == QLatin1String("replace")) {
            const QString other =
                tvxtest::writeFile(dir + QStringLiteral("/other.mkv"), QByteArray(4096, 'd'));
            QFile otherFile(other);
            QVERIFY(otherFile.open(QIODevice::ReadWrite));
            QVERIFY(otherFile.setFileTime(madeAt, QFileDevice::FileModificationTime));
            otherFile.close();
            // Over the old name, as a program that saves through a new file does.
            QCOMPARE(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()),
                     0);
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(path));
        }
        // Closing also writes out any buffered bytes from "append" or "rewrite" before the state
        // is taken again.
        file.close();

        const tools::SourceFileState after = tools::sourceFileState(path);
        // Checks that these rows really keep size, time, inode and device, so the status change
        // time is all that can expose them.
        if (change.endsWith(QLatin1String("-time"))) // the change hides from size, time and identity
            QVERIFY(after.sizeBytes == before.sizeBytes && after.modifiedNs == before.modifiedNs &&
                    after.inode == before.inode && after.device == before.device);
        // operator!= on the two states decides whether a change is seen.
        QCOMPARE(after != before, changed);
        QCOMPARE(tools::describeSourceChange(before, after), description);
    }

    // With a watch on the source's writes, a status change alone is metadata (a link, a mode, an
    // attribute) and the watch decides; without one it may have been a write, so it counts.
    void sourceChangeWithWriteWatch_data()
    {
        // "" means every field matches.
        QTest::addColumn<QString>("differs"); // the one field that differs between the looks
        QTest::addColumn<int>("writes");      // tools::SourceWrites
        QTest::addColumn<QString>("description");
        const int unwatched = int(tools::SourceWrites::Unwatched);
        const int none = int(tools::SourceWrites::None);
        const int seen = int(tools::SourceWrites::Seen);
        // Without a watch, a changed status time alone may have been a write, so it counts.
        QTest::newRow("status only, unwatched")
            << "status" << unwatched << "changed with its modification time kept";
        // With a watch that saw no write, a status change alone is metadata and gives an empty
        // description.
        QTest::newRow("status only, no write seen") << "status" << none << "";
        QTest::newRow("status only, a write seen")
            << "status" << seen << "written with its size and modification time kept";
        // A write the watch saw counts even when every field matches.
        QTest::newRow("nothing, a write seen")
            << "" << seen << "written with its size and modification time kept";
        QTest::newRow("nothing, no write seen") << "" << none << "";
        // Only the size differs, so the description lacks ", modified".
        QTest::newRow("size, no write seen") << "size" << none << "size 4096 -> 1000 bytes";
        QTest::newRow("time, no write seen") << "time" << none << "modified";
        // A new inode means a replaced file.
        QTest::newRow("identity, no write seen") << "inode" << none << "replaced by another file";
    }
    void sourceChangeWithWriteWatch()
    {
        QFETCH(QString, differs);
        QFETCH(int, writes);
        QFETCH(QString, description);
        // These states are built by hand, so no file is touched. Only the fields that differ
        // matter, not their values.
        tools::SourceFileState before;
        before.exists = true;
        before.sizeBytes = 4096;
        before.modifiedNs = 1000;
        before.statusChangedNs = 2000;
        before.device = 1;
        before.inode = 7;
        // The copy starts equal, and then exactly one field is changed.
        tools::SourceFileState after = before;
        if (differs == QLatin1String("status"))
            after.statusChangedNs = 3000;
        else if (differs == QLatin1String("size"))
            after.sizeBytes = 1000;
        else if (differs == QLatin1String("time"))
            after.modifiedNs = 1500;
        else if (differs == QLatin1String("inode"))
            after.inode = 8;
        QCOMPARE(tools::describeSourceChange(before, after, tools::SourceWrites(writes)), description);
    }

    // The rates in each row follow from the source's rate. Balanced 70: 6,000,000 bytes × 8 / 60 s
    // = 800 kbit/s; × 0.7 = 560; less 128 for the sound leaves 432k for -b:v; -maxrate is 496k and
    // -bufsize 864k, twice 432.
    void compressPlan_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("ratio");
        // In the "floor: total 261" row, 65,250 bytes × 8 / 1 s = 522 kbit/s, and 50 % is 261.
        // Less 128 for the sound leaves 133, below the 220 floor, so the video gets 220k, -maxrate
        // 252k and -bufsize 440k.
        QTest::addColumn<qint64>("sizeBytes");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("crf");
        QTest::addColumn<QString>("audio");
        // -b:v, -maxrate and -bufsize in that order. For "ratio 150 as 100": 800 × 0.98 = 784,
        // less 128 = 656; maxrate stops at 800 − 128 = 672, the source's own picture rate; bufsize
        // is 1312.
        QTest::addColumn<QStringList>("rateArgs");
        // Only the speed mode adds -tune fastdecode.
        QTest::addColumn<bool>("fastDecode");

        // Six million bytes over 60 s is 800 kbit/s.
        QTest::newRow("balanced 70") << "Balanced" << 70 << qint64(6000000) << qint64(60) << "medium" << 25
                                     << "128k" << QStringList{"432k", "496k", "864k"} << false;
        // The speed mode uses the veryfast preset, CRF 30 and 96k sound: 385 + 96 = 481 of the 800
        // kbit/s.
        QTest::newRow("speed 70") << "Speed" << 70 << qint64(6000000) << qint64(60) << "veryfast" << 30
                                  << "96k" << QStringList{"385k", "442k", "770k"} << true;
        // The quality mode uses slow, CRF 22 and 160k sound: 467 + 160 = 627 of the 800 kbit/s.
        QTest::newRow("quality 70") << "Quality" << 70 << qint64(6000000) << qint64(60) << "slow" << 22
                                    << "160k" << QStringList{"467k", "537k", "934k"} << false;
        // 500000 bytes over 15 s is 266 kbit/s, 138 of them left for the picture beside 128 for
        // the sound: the floor would exceed the source's own picture rate, so that rate holds.
        QTest::newRow("floor held under the source's rate")
            << "Balanced" << 70 << qint64(500000) << qint64(15) << "medium" << 25 << "128k"
            << QStringList{"138k", "138k", "276k"} << false;
        // 65250 bytes in 1 s at 50 % is exactly 261 kbit/s: above the threshold, below the floor.
        QTest::newRow("floor: total 261") << "Balanced" << 50 << qint64(65250) << qint64(1) << "medium" << 25
                                          << "128k" << QStringList{"220k", "252k", "440k"} << false;
        // The ceiling stops at the 672 kbit/s the source's picture takes beside 128 for the sound.
        QTest::newRow("ratio 150 as 100") << "Balanced" << 150 << qint64(6000000) << qint64(60) << "medium"
                                          << 25 << "128k" << QStringList{"656k", "672k", "1312k"} << false;
        // 60,000,000 bytes / 60 s = 8000 kbit/s; ratio 10 is raised to 20, so 8000 × 0.2 = 1600,
        // less 128 = 1472.
        QTest::newRow("ratio 10 as 20") << "Balanced" << 10 << qint64(60000000) << qint64(60) << "medium"
                                        << 25 << "128k" << QStringList{"1472k", "1692k", "2944k"} << false;
        // The mode word is trimmed before it is matched.
        QTest::newRow("'speed ' with a blank")
            << "speed " << 70 << qint64(6000000) << qint64(60) << "veryfast" << 30 << "96k"
            << QStringList{"385k", "442k", "770k"} << true;
        // A mode word that is not recognised gives the balanced plan.
        QTest::newRow("unknown mode is balanced")
            << "Fast" << 70 << qint64(6000000) << qint64(60) << "medium" << 25 << "128k"
            << QStringList{"432k", "496k", "864k"} << false;
        // A zero duration is treated as 1 s: 48,000 kbit/s × 0.7 = 33,600, less 128 = 33,472.
        QTest::newRow("duration 0 divides by 1 s")
            << "Balanced" << 70 << qint64(6000000) << qint64(0) << "medium" << 25 << "128k"
            << QStringList{"33472k", "38492k", "66944k"} << false;
    }

    void compressPlan()
    {
        QFETCH(QString, mode);
        QFETCH(int, ratio);
        QFETCH(qint64, sizeBytes);
        QFETCH(qint64, seconds);
        QFETCH(QString, preset);
        QFETCH(int, crf);
        QFETCH(QString, audio);
        QFETCH(QStringList, rateArgs);
        QFETCH(bool, fastDecode);

        // buildCompressionPlan receives only the media info, so the source's size must be on disk;
        // the file gets exactly sizeBytes.
        const QString source = sparseFile(tvxtest::scratchPath(QStringLiteral("plan/clip.mkv")), sizeBytes);
        QVERIFY(!source.isEmpty());
        VideoCompressParams p;
        p.sourcePath = source;
        p.compressionMode = mode;
        p.compressionRatio = ratio;
        // The info lists no streams, so no per-stream rate bounds these plans.
        FFprobeService::MediaInfo info;
        info.durationSeconds = seconds;
        info.width = 320;
        info.height = 240;
        const VideoCompressTask task(kTaskId, p, nullptr);
        const VideoCompressTask::CompressionPlan plan = task.buildCompressionPlan(info);
        // The source is "clip.mkv", and the plan keeps its container.
        QCOMPARE(plan.extension, QStringLiteral("mkv"));
        QCOMPARE(plan.videoCodec, QStringLiteral("libx264"));
        QCOMPARE(plan.audioCodec, QStringLiteral("aac"));
        QCOMPARE(plan.preset, preset);
        QCOMPARE(plan.crf, crf);
        QCOMPARE(plan.audioBitrate, audio);
        // The plan's video rate, written with "k", is the first rate argument.
        QCOMPARE(QStringLiteral("%1k").arg(plan.videoBitrateKbps), rateArgs.at(0));

        const QString temporary = QStringLiteral("/out/clip_compressed.__tvx_tmp__.T.part.mkv");
        // The compress head matches the convert head; the rate options follow in a fixed order,
        // then the sound, and +faststart is there even for Matroska.
        QStringList expected{
            "-nostdin",  "-hide_banner",       "-y",   "-i",           source,     "-progress",
            "pipe:1",    "-nostats",           "-c:v", "libx264",      "-preset",  preset,
            "-crf",      QString::number(crf), "-b:v", rateArgs.at(0), "-maxrate", rateArgs.at(1),
            "-bufsize",  rateArgs.at(2),       "-c:a", "aac",          "-b:a",     audio,
            "-movflags", "+faststart"};
        if (fastDecode)
            expected << "-tune"
                     << "fastdecode";
        expected << temporary;
        // The rates in the arguments come from the same plan that was checked above.
        QCOMPARE(VideoCompressTask::buildFFmpegArguments(p, plan, temporary), expected);
    }

    // The rates ffprobe states per stream bound the plan: no audio track above its own rate, the
    // picture never above the source's picture, and no plan at all when nothing would be left.
    void compressPlanBelowSourceRates_data()
    {
        QTest::addColumn<qint64>("sizeBytes");
        QTest::addColumn<qint64>("seconds");
        // The video rate is in bit/s, as ffprobe states it; the arguments are in kbit/s.
        QTest::addColumn<qint64>("videoRate"); // bit/s; 0 when unstated
        QTest::addColumn<QList<qint64>>("audioRates");
        // Low-rate HEVC: 102,941 bytes × 8 / 4 s ≈ 205 kbit/s in total. The stated 142,956 bit/s
        // bounds the picture at 142k (maxrate 142k, bufsize 284k), and 48,430 bit/s bounds the
        // sound at 48k.
        QTest::addColumn<QStringList>("rateArgs");
        QTest::addColumn<QStringList>("audioArgs");
        // In "no room left", 100,000 × 8 / 60 s ≈ 13 kbit/s, all of it taken by the sound; the
        // plan is not below the source, and the row checks only -b:a.
        QTest::addColumn<bool>("belowSource");
        // 10-bit HEVC at 143 kbit/s with 48 kbit/s AAC: 220 + 128 would make it bigger.
        QTest::newRow("low-rate HEVC")
            << qint64(102941) << qint64(4) << qint64(142956) << QList<qint64>{48430}
            << QStringList{"142k", "142k", "284k"} << QStringList{"-b:a", "48k"} << true;
        // The first track's 192 kbit/s exceeds the mode's 128, so it gets 128k. The second track
        // keeps its own 32k through -b:a:1.
        QTest::newRow("one track below the mode's rate")
            << qint64(6000000) << qint64(60) << qint64(0) << QList<qint64>{192000, 32000}
            << QStringList{"432k", "496k", "864k"} << QStringList{"-b:a", "128k", "-b:a:1", "32k"} << true;
        // A stated picture rate of 300 kbit/s, below the 432 budget, becomes both -b:v and
        // -maxrate.
        QTest::newRow("stated picture rate below the budget")
            << qint64(6000000) << qint64(60) << qint64(300000) << QList<qint64>{128000}
            << QStringList{"300k", "300k", "600k"} << QStringList{"-b:a", "128k"} << true;
        // A stated rate of 0 means unknown, so the mode's 128k holds.
        QTest::newRow("unstated rates of a plentiful source")
            << qint64(6000000) << qint64(60) << qint64(0) << QList<qint64>{0}
            << QStringList{"432k", "496k", "864k"} << QStringList{"-b:a", "128k"} << true;
        // 100000 bytes over 60 s is 13 kbit/s: the sound alone takes it all.
        QTest::newRow("no room left") << qint64(100000) << qint64(60) << qint64(0) << QList<qint64>{}
                                      << QStringList{} << QStringList{"-b:a", "13k"} << false;
    }
    void compressPlanBelowSourceRates()
    {
        QFETCH(qint64, sizeBytes);
        QFETCH(qint64, seconds);
        QFETCH(qint64, videoRate);
        QFETCH(QList<qint64>, audioRates);
        QFETCH(QStringList, rateArgs);
        QFETCH(QStringList, audioArgs);
        QFETCH(bool, belowSource);
        FFprobeService::MediaInfo info;
        info.durationSeconds = seconds;
        info.width = 320;
        info.height = 240;
        // Streams are listed only when some rate is given; the "no room" row has none.
        if (videoRate > 0 || !audioRates.isEmpty()) {
            ffmpeg::StreamInfo video;
            video.index = 0;
            video.codecType = QStringLiteral("video");
            video.codecName = QStringLiteral("hevc");
            video.bitRate = videoRate;
            info.streams << video;
            for (const qint64 rate : audioRates) {
                ffmpeg::StreamInfo audio;
                // Audio indices follow the video stream, at 0, in list order.
                audio.index = info.streams.size();
                audio.codecType = QStringLiteral("audio");
                audio.codecName = QStringLiteral("aac");
                audio.bitRate = rate;
                info.streams << audio;
            }
        }
        VideoCompressParams p;
        p.sourcePath = QStringLiteral("/in/clip.mp4");
        // compressionPlanFor takes the size directly, so no file is needed here.
        const VideoCompressTask::CompressionPlan plan =
            VideoCompressTask::compressionPlanFor(p, sizeBytes, info);
        QCOMPARE(plan.belowSource, belowSource);
        const QStringList args =
            VideoCompressTask::buildFFmpegArguments(p, plan, QStringLiteral("/out/t.mp4"));
        // The first -b:a is that of the first or only audio track; audioArgs may run on to -b:a:1.
        const int audioAt = args.indexOf(QStringLiteral("-b:a"));
        QVERIFY(audioAt > 0);
        QCOMPARE(args.mid(audioAt, audioArgs.size()), audioArgs);
        // A plan that is not below the source is checked only for its sound.
        if (!belowSource)
            return;
        const int videoAt = args.indexOf(QStringLiteral("-b:v"));
        QVERIFY(videoAt > 0);
        // The values sit at offsets 1, 3 and 5 because the order "-b:v X -maxrate Y -bufsize Z" is
        // fixed.
        QCOMPARE((QStringList{args.value(videoAt + 1), args.value(videoAt + 3), args.value(videoAt + 5)}),
                 rateArgs);
    }

    void compressFactorAndTexts_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("ratioText");
        // The speed factor for 20 % would fall below 0.18, so it is raised to 0.18.
        QTest::newRow("speed 20 floors at 0.18") << "Speed" << 20 << 0.18 << "20%";
        // The quality factor stops at 0.98, even at 100 %.
        QTest::newRow("quality 100 caps at 0.98") << "Quality" << 100 << 0.98 << "100%";
        QTest::newRow("balanced 70") << "balanced" << 70 << 0.7 << "70%";
        // Ratios are raised to at least 20, both in the factor and in the text.
        QTest::newRow("ratio 5 reads 20%") << "Balanced" << 5 << 0.2 << "20%";
        // A ratio above 100 reads as "100%", and its factor stops at 0.98.
        QTest::newRow("ratio 150 reads 100%") << "Balanced" << 150 << 0.98 << "100%";
        // The mode word is trimmed and matched without case; quality turns 50 % into 0.56.
        QTest::newRow("quality 50") << " QUALITY" << 50 << 0.56 << "50%";
    }

    void compressFactorAndTexts()
    {
        QFETCH(QString, mode);
        QFETCH(int, ratio);
        QFETCH(double, factor);
        QFETCH(QString, ratioText);
        VideoCompressParams p;
        p.compressionMode = mode;
        p.compressionRatio = ratio;
        const VideoCompressTask task(kTaskId, p, nullptr);
        // A tolerance is used because the factor is computed in floating point.
        QVERIFY(qAbs(task.effectiveCompressionFactor() - factor) < 1e-12);
        QCOMPARE(task.compressionRatioText(), ratioText);
    }

    void compressDisplay()
    {
        // The file is never created; the task must not need it to exist.
        const QString source = tvxtest::scratchPath(QStringLiteral("gib/clip.MOV"));
        VideoCompressParams p;
        p.sourcePath = source;
        VideoCompressTask task(kTaskId, p, nullptr);
        // The sizes wait for the probe of the file: the row never asks the disk for them.
        QCOMPARE(task.sourceFileSizeText(), QString());
        QCOMPARE(task.targetSizeText(), QString());
        // 1 GiB = 1,073,741,824 bytes.
        task.setSourceFileSizeBytes(qint64(1) << 30);
        QCOMPARE(task.targetSizeText(), QStringLiteral("716.80MB"));
        QCOMPARE(task.targetSizeLabel(), i18n::t(QStringLiteral("tool.video_compress.size.estimated_label")));
        QCOMPARE(task.estimatedOutputSizeBytes(), qint64(751619276));
        // Both formats are the source's suffix in upper case.
        QCOMPARE(task.targetFormat(), QStringLiteral("MOV"));
        QCOMPARE(task.sourceFormat(), QStringLiteral("MOV"));
        QCOMPARE(task.sourceFileSizeText(), QStringLiteral("1.00GB"));
        QCOMPARE(task.compressionModeLabel(), i18n::t(QStringLiteral("tool.video_compress.mode.balanced")));
        // The default ratio of 70 and the balanced mode make up this text.
        QCOMPARE(task.targetResolution(),
                 QStringLiteral("70% ") + i18n::t(QStringLiteral("tool.video_compress.mode.balanced")));
        // -1 means no output has been measured yet.
        QCOMPARE(task.actualOutputSizeBytes(), qint64(-1));

        VideoCompressParams speed = p;
        speed.sourcePath = QStringLiteral("/elsewhere/other.mp4");
        speed.compressionMode = QStringLiteral("Speed");
        // applyPreset takes the mode but keeps the task's own source path.
        task.applyPreset(speed);
        QCOMPARE(task.sourcePath(), source);
        QCOMPARE(task.compressionModeLabel(), i18n::t(QStringLiteral("tool.video_compress.mode.speed")));

        task.setSourceResolution(QStringLiteral("1920x1080"));
        // An empty resolution leaves the one already known in place.
        task.setSourceResolution(QString());
        QCOMPARE(task.sourceResolution(), QStringLiteral("1920x1080"));

        VideoCompressParams noSuffix;
        noSuffix.sourcePath = QStringLiteral("/in/clip");
        // A source with no suffix shows the text for "tool.common.unknown"; the convert job uses a
        // different key.
        QCOMPARE(VideoCompressTask(kTaskId, noSuffix, nullptr).sourceFormat(),
                 i18n::t(QStringLiteral("tool.common.unknown")));
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("convertText");
        QTest::addColumn<QString>("compressText");
        // Zero and negative sizes give "0B" in the convert style and "0.00KB" in the compress
        // style.
        QTest::newRow("zero") << qint64(0) << "0B"
                              << "0.00KB";
        QTest::newRow("negative") << qint64(-5) << "0B"
                                  << "0.00KB";
        // The compress style starts at KB: 500 / 1024 = 0.488, shown as "0.49KB".
        QTest::newRow("500 B") << qint64(500) << "500B"
                               << "0.49KB";
        // 1023 / 1024 = 0.999, shown as "1.00KB", and it stays in KB.
        QTest::newRow("1023 B") << qint64(1023) << "1023B"
                                << "1.00KB";
        QTest::newRow("512 KiB") << qint64(512 * 1024) << "512K"
                                 << "512.00KB";
        // 1,572,864 bytes: "1.5M" in the convert style and "1.50MB" in the compress style.
        QTest::newRow("1.5 MiB") << qint64(3 * 512 * 1024) << "1.5M"
                                 << "1.50MB";
        QTest::newRow("70 MiB") << qint64(73400320) << "70.0M"
                                << "70.00MB";
        QTest::newRow("3 GiB") << (qint64(3) << 30) << "3.0G"
                               << "3.00GB";
        // The convert style writes 2048 GiB with no decimal, where 3 GiB has one.
        QTest::newRow("2048 GiB") << (qint64(2048) << 30) << "2048G"
                                  << "2048.00GB";
    }

    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, convertText);
        QFETCH(QString, compressText);
        QCOMPARE(FormatConvertTask::formatFileSize(bytes), convertText);
        // The two jobs keep separate size styles for the same bytes.
        QCOMPARE(VideoCompressTask::formatFileSize(bytes), compressText);
    }

    void convertGetters()
    {
        FormatConvertParams p;
        p.sourcePath = QStringLiteral("/in/clip.mkv");
        p.outputFormat = QStringLiteral("MP3");
        p.resolution = QStringLiteral("1280x720");
        FormatConvertTask task(kTaskId, p, nullptr);
        QCOMPARE(task.sourceFileName(), QStringLiteral("clip.mkv"));
        QCOMPARE(task.sourceFormat(), QStringLiteral("MKV"));
        // The size text stays empty until a size is set.
        QCOMPARE(task.sourceFileSizeText(), QString());
        task.setSourceFileSizeBytes(0);
        // Once set, even 0 bytes is shown.
        QCOMPARE(task.sourceFileSizeText(), QStringLiteral("0B"));
        // An audio-only target shows the audio-only text instead of the 1280x720 given.
        QCOMPARE(task.targetResolution(), i18n::t(QStringLiteral("cpp.msg.audio_only")));
        // The source's resolution reads "Auto" until it has been set.
        QCOMPARE(task.sourceResolution(), QStringLiteral("Auto"));

        FormatConvertParams preset;
        preset.sourcePath = QStringLiteral("/other.mp4");
        preset.outputFormat = QStringLiteral(" MKV ");
        preset.resolution = QStringLiteral("1280x720");
        task.applyPreset(preset);
        // applyPreset keeps the task's own source path.
        QCOMPARE(task.sourcePath(), p.sourcePath);
        // targetFormat returns the text as stored, while normalizedOutputExtension trims it and
        // lowers it.
        QCOMPARE(task.targetFormat(), QStringLiteral(" MKV "));
        QCOMPARE(task.normalizedOutputExtension(), QStringLiteral("mkv"));
        QCOMPARE(task.targetResolution(), QStringLiteral("1280x720"));

        FormatConvertParams noSuffix;
        noSuffix.sourcePath = QStringLiteral("/in/clip");
        // The convert job's text for an unknown format comes from "cpp.msg.unknown".
        QCOMPARE(FormatConvertTask(kTaskId, noSuffix, nullptr).sourceFormat(),
                 i18n::t(QStringLiteral("cpp.msg.unknown")));
    }

    void paramsMaps()
    {
        FormatConvertParams p;
        p.sourcePath = QStringLiteral("/in/a.mp4");
        p.outputDirectory = QStringLiteral("/out");
        p.outputFormat = QStringLiteral("MKV");
        p.videoCodec = QStringLiteral("H.265");
        p.frameRate = QStringLiteral("30");
        p.resolution = QStringLiteral("1280x720");
        p.videoBitrate = QStringLiteral("2400");
        p.audioCodec = QStringLiteral("FLAC");
        p.audioBitrate = QStringLiteral("320");
        p.shutdownWhenFinished = true;
        const QVariantMap map = p.toVariantMap();
        // Ten keys, one for each field set above, sourcePath through shutdownWhenFinished.
        QCOMPARE(map.size(), 10);
        // The flag stays a bool in the map, not a text.
        QCOMPARE(map.value(QStringLiteral("shutdownWhenFinished")).type(), QVariant::Bool);
        // Reading the map back and writing it again must give the same map.
        QCOMPARE(FormatConvertParams::fromVariantMap(map).toVariantMap(), map);

        // Values of another type are converted: the int 25 becomes "25" and the text "true"
        // becomes true.
        const FormatConvertParams defaults = FormatConvertParams::fromVariantMap(
            {{QStringLiteral("frameRate"), 25},
             {QStringLiteral("shutdownWhenFinished"), QStringLiteral("true")}});
        QCOMPARE(defaults.sourcePath, QString());
        // Keys missing from the map take defaults: MP4 and Auto.
        QCOMPARE(defaults.outputFormat, QStringLiteral("MP4"));
        QCOMPARE(defaults.videoCodec, QStringLiteral("Auto"));
        QCOMPARE(defaults.frameRate, QStringLiteral("25"));
        QCOMPARE(defaults.shutdownWhenFinished, true);
    }

    void progressReader()
    {
        tools::FFmpegProgressParser parser;
        // A value split between two reads is read once, whole.
        QVERIFY(!parser.feed("frame=10\nout_time_ms=610"));
        QCOMPARE(parser.lastOutTime(), qint64(-1));
        // "610" + "00000" completes 61,000,000, and feed reports a new value. "out_time_ms=1" is
        // then held back in turn.
        QVERIFY(parser.feed("00000\nprogress=continue\nout_time_ms=1"));
        QCOMPARE(parser.lastOutTime(), qint64(61000000));
        // One more digit arrives, still with no newline.
        QVERIFY(!parser.feed("2"));
        // finish reads the held line as it stands: "12".
        QVERIFY(parser.finish());
        QCOMPARE(parser.lastOutTime(), qint64(12));
        // The last value of a read wins; other keys and garbage are skipped.
        QVERIFY(parser.feed(
            "out_time_ms=5\nout_time_us=9\nxout_time_ms=7 tail\nout_time_ms=\nout_time_ms=N/A\n"));
        QCOMPARE(parser.lastOutTime(), qint64(7));
        // A number too big for qint64 is refused, and the earlier value stays.
        QVERIFY(!parser.feed("out_time_ms=99999999999999999999999\n"));
        QCOMPARE(parser.lastOutTime(), qint64(7));

        // The time counts in microseconds: 61,000,000 µs over a 120 s run is 61/120.
        QVERIFY(qAbs(tools::FFmpegProgressParser::progressFor(61000000, 120) - 61.0 / 120.0) < 1e-12);
        // 61/120 × 100 = 50.83, which int truncates to 50.
        QCOMPARE(int(tools::FFmpegProgressParser::progressFor(61000000, 120) * 100), 50);
        // 500 s of a 120 s run stops at 0.99.
        QCOMPARE(tools::FFmpegProgressParser::progressFor(500000000, 120), 0.99);
        // 1000 µs of 120 s would be almost nothing, yet the answer is 0.15.
        QCOMPARE(tools::FFmpegProgressParser::progressFor(1000, 120), 0.15);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(ConvertRulesTest)
#include "tst_convert_rules.moc"
