// The video-to-text job's pure rules: language codes, output extensions, size texts, the eased
// curve, the audio name, the result's folder and path, and the free-name search.
#include "TestSupport.h"
#include "cloud/video_to_text/VideoToTextTask.h"
#include "i18n/I18n.h"
#include "tools/common/OutputNaming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

} // namespace

// Every check here calls static rules or builds a task directly, with no model, scheduler or
// network involved.
class V2tRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        // Target-format and unknown-format texts are compared under this table, so every later
        // function depends on it.
        QVERIFY(i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties")));
    }

    // Input is trimmed and matched without regard to case; English names go to "en", the "other"
    // names go to "all", and anything unmatched, including Japanese, "en-US" and the empty string,
    // falls back to "zh".
    void languageCode_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("code");
        QTest::newRow("chinese") << QStringLiteral("中文") << "zh";
        QTest::newRow("english") << "English"
                                 << "en";
        QTest::newRow("english caps blanks") << "  ENGLISH  "
                                             << "en";
        QTest::newRow("en") << "en"
                            << "en";
        QTest::newRow("ying character") << QStringLiteral("英语") << "en";
        QTest::newRow("other languages") << QStringLiteral("其他语种") << "all";
        QTest::newRow("other word") << "Other"
                                    << "all";
        QTest::newRow("all") << " all "
                             << "all";
        QTest::newRow("japanese") << "Japanese"
                                  << "zh";
        QTest::newRow("en-US is not en") << "en-US"
                                         << "zh";
        QTest::newRow("empty") << ""
                               << "zh";
    }
    void languageCode()
    {
        QFETCH(QString, language);
        QFETCH(QString, code);
        QCOMPARE(VideoToTextTask::resolveLanguageCode(language), code);
    }

    // Word maps to docx, SRT to srt and TXT to txt, again trimmed and case-blind; an unknown or
    // empty format falls back to txt.
    void outputExtension_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("extension");
        QTest::newRow("TXT") << "TXT"
                             << "txt";
        QTest::newRow("word") << "word"
                              << "docx";
        QTest::newRow("Word blanks") << " Word "
                                     << "docx";
        QTest::newRow("SRT") << "SRT"
                             << "srt";
        QTest::newRow("srt lower") << "srt"
                                   << "srt";
        QTest::newRow("unknown") << "PDF"
                                 << "txt";
        QTest::newRow("empty") << ""
                               << "txt";
    }
    void outputExtension()
    {
        QFETCH(QString, format);
        QFETCH(QString, extension);
        QCOMPARE(VideoToTextTask::resolveOutputExtension(format), extension);
    }

    // Negative sizes print as "0B" and sizes under 1024 bytes print whole with "B". Values under
    // 100 of a unit get one decimal, larger ones none. The unit is picked before rounding, so
    // 1048575 bytes, 1023.999 KiB, prints "1024K" rather than "1.0M", and G is the largest unit,
    // so 3000 GiB prints "3000G".
    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-5) << "0B";
        QTest::newRow("zero") << qint64(0) << "0B";
        QTest::newRow("1023") << qint64(1023) << "1023B";
        QTest::newRow("1024") << qint64(1024) << "1.0K";
        QTest::newRow("1536") << qint64(1536) << "1.5K";
        QTest::newRow("100 KiB") << qint64(100 * 1024) << "100K";
        QTest::newRow("150 KiB") << qint64(150 * 1024) << "150K";
        QTest::newRow("just below 1 MiB") << qint64(1024 * 1024 - 1) << "1024K";
        QTest::newRow("5 MiB") << qint64(5) * 1024 * 1024 << "5.0M";
        QTest::newRow("2 GiB") << qint64(2) * 1024 * 1024 * 1024 << "2.0G";
        QTest::newRow("3000 GiB") << qint64(3000) * 1024 * 1024 * 1024 << "3000G";
    }
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(VideoToTextTask::formatFileSize(bytes), text);
    }

    // The size is what the intake's probe found, never read from the disk by the row itself: the
    // file is not even looked at, and a row not probed yet shows no size.
    void sourceSizeAsProbed()
    {
        VideoToTextParams params;
        // A fresh scratch folder, so a.mp4 does not exist; the format below still comes from the
        // name alone.
        params.sourcePath = tvxtest::freshScratchDir(QStringLiteral("sizes")) + "/a.mp4";
        VideoToTextTask a(QStringLiteral("a"), params);
        // -1 marks a size that was not probed yet, and its text is empty, not "0B".
        QCOMPARE(a.sourceFileSizeBytes(), qint64(-1));
        QCOMPARE(a.sourceFileSizeText(), QString());
        QCOMPARE(a.sourceFormat(), QStringLiteral("MP4"));
        a.setSourceFileSizeBytes(1023);
        QCOMPARE(a.sourceFileSizeText(), QStringLiteral("1023B"));
        a.setSourceFileSizeBytes(1024);
        QCOMPARE(a.sourceFileSizeText(), QStringLiteral("1.0K"));
        // Zero is a real probed size and prints "0B", unlike the -1 above.
        a.setSourceFileSizeBytes(0);
        QCOMPARE(a.sourceFileSizeText(), QStringLiteral("0B"));
        params.sourcePath = QStringLiteral("/nowhere/missing");
        VideoToTextTask missing(QStringLiteral("c"), params);
        // A path without a suffix reports the translated unknown text instead of an empty format.
        QCOMPARE(missing.sourceFormat(), i18n::t(QStringLiteral("cpp.msg.unknown")));
        // Also fails if the lookup gives a text starting with "[[", so the comparison above cannot
        // pass on two equal marker strings.
        QVERIFY(!missing.sourceFormat().startsWith(QLatin1String("[[")));
    }

    void easeOut()
    {
        // Inputs are clamped to the range 0 to 1: -1 gives 0 and 7 gives 1.
        QCOMPARE(VideoToTextTask::logEaseOut(-1.0), 0.0);
        QCOMPARE(VideoToTextTask::logEaseOut(0.0), 0.0);
        QCOMPARE(VideoToTextTask::logEaseOut(1.0), 1.0);
        QCOMPARE(VideoToTextTask::logEaseOut(7.0), 1.0);
        // Fast at first: a tenth of the way gives more than a quarter of the rise.
        QVERIFY(VideoToTextTask::logEaseOut(0.1) > 0.27);
        // In 100 even steps the curve rises strictly at every step, so progress shown through it
        // never stands still or goes back.
        double previous = 0.0;
        for (int i = 1; i <= 100; ++i) {
            const double value = VideoToTextTask::logEaseOut(i / 100.0);
            QVERIFY(value > previous);
            previous = value;
        }
    }

    // Each character that is a blank or not a letter, digit or dash becomes one underscore ("+++"
    // gives "___"), a dot inside the base is replaced too, a base that is blank or empty becomes
    // "audio", and the result is cut to 48 characters.
    void audioName_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("name");
        QTest::newRow("chinese with blanks")
            << QStringLiteral("/v/会议 记录 01.mp4") << QStringLiteral("会议_记录_01");
        QTest::newRow("plus signs") << "/v/+++.mkv"
                                    << "___";
        QTest::newRow("blank base") << "/v/   .mp4"
                                    << "audio";
        QTest::newRow("no base") << "/v/.mp4"
                                 << "audio";
        QTest::newRow("dash and digits kept") << "/v/take-2.final.mov"
                                              << "take-2_final";
        QTest::newRow("non-ascii symbol") << QStringLiteral("/v/a★b.mp4") << "a_b";
        QTest::newRow("sixty characters")
            << "/v/" + QString(60, QLatin1Char('k')) + ".mp4" << QString(48, 'k');
    }
    void audioName()
    {
        QFETCH(QString, source);
        QFETCH(QString, name);
        QCOMPARE(VideoToTextTask::audioBaseNameFor(source), name);
    }

    // A blank output folder means the source's own folder, and the folder is trimmed. Only the
    // last suffix is replaced, a trailing slash is not doubled, and a name that starts with a dot
    // keeps it whole and gains the extension.
    void resultPath_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("outputDirectory");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("path");
        QTest::newRow("beside source") << "/videos/lecture.mp4"
                                       << ""
                                       << "SRT"
                                       << "/videos/lecture.srt";
        QTest::newRow("blank folder") << "/videos/lecture.mp4"
                                      << "   "
                                      << "TXT"
                                      << "/videos/lecture.txt";
        QTest::newRow("own folder") << "/videos/lecture.mp4"
                                    << " /out "
                                    << "word"
                                    << "/out/lecture.docx";
        QTest::newRow("last suffix only") << "/videos/a.b.mkv"
                                          << "/out/"
                                          << "TXT"
                                          << "/out/a.b.txt";
        QTest::newRow("dot name") << "/videos/.hidden"
                                  << "/out"
                                  << "TXT"
                                  << "/out/.hidden.txt";
        // A finished file is never named as a temporary output is.
        QTest::newRow("named as a temporary output") << "/videos/talk.__tvx_tmp__.0123456789ab.part.mp4"
                                                     << "/out"
                                                     << "TXT"
                                                     << "/out/talk._tvx_tmp_.0123456789ab.part.txt";
    }
    void resultPath()
    {
        QFETCH(QString, source);
        QFETCH(QString, outputDirectory);
        QFETCH(QString, format);
        QFETCH(QString, path);
        VideoToTextParams params;
        params.sourcePath = source;
        params.outputDirectory = outputDirectory;
        params.outputFormat = format;
        QCOMPARE(VideoToTextTask::resultFilePathFor(params), path);
        VideoToTextTask task(QStringLiteral("t"), params);
        // The static rule and the task's own method must give the same path for the same params.
        QCOMPARE(task.buildResultFilePath(), path);
    }

    void uniquePath()
    {
        const QString dir = tvxtest::freshScratchDir(QStringLiteral("unique"));
        const QString target = dir + "/lecture.srt";
        // A free name comes back unchanged; a taken one gets "_N" before the suffix, counting up
        // from 1 past each name in use.
        QCOMPARE(VideoToTextTask::ensureUniqueFilePath(target), target);
        tvxtest::writeFile(target, "1");
        QCOMPARE(VideoToTextTask::ensureUniqueFilePath(target), dir + "/lecture_1.srt");
        tvxtest::writeFile(dir + "/lecture_1.srt", "2");
        QCOMPARE(VideoToTextTask::ensureUniqueFilePath(target), dir + "/lecture_2.srt");
        // A folder holds a name as much as a file does.
        QDir().mkpath(dir + "/lecture_2.srt");
        QCOMPARE(VideoToTextTask::ensureUniqueFilePath(target), dir + "/lecture_3.srt");
        tvxtest::writeFile(dir + "/notes", "x");
        // A name without a suffix gets the number at its end.
        QCOMPARE(VideoToTextTask::ensureUniqueFilePath(dir + "/notes"), dir + "/notes_1");
    }

    // A source named as long as a file name may be: the result, a numbered result and the
    // temporary download beside it keep their endings and fit NAME_MAX.
    void longNamesFit()
    {
        const QString dir = tvxtest::freshScratchDir(QStringLiteral("long"));
        // Builds the longest source name the helper allows, so every derived name has to be
        // shortened to fit.
        const QString sourceName = tvxtest::longCjkFileName(255, "mp4");
        const QString base = QFileInfo(sourceName).completeBaseName();
        VideoToTextParams params;
        params.sourcePath = tvxtest::writeFile(dir + "/" + sourceName, "x");
        params.outputFormat = "word";
        const QString result = VideoToTextTask::resultFilePathFor(params);
        // An empty string means the helper found nothing wrong with the name; otherwise QVERIFY2
        // prints its description.
        QString problem = tvxtest::shortenedNameProblem(result, base, ".docx");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        tvxtest::writeFile(result, "1");
        // Writing one byte through the derived path shows the file system accepts the name.
        QCOMPARE(QFileInfo(result).size(), 1);
        const QString numbered = VideoToTextTask::ensureUniqueFilePath(result);
        problem = tvxtest::shortenedNameProblem(numbered, base, "_1.docx");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // A fixed id makes the expected ending of the temporary name known in advance.
        const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        const QString temporary = tools::temporaryOutputFilePath(result, id);
        problem = tvxtest::shortenedNameProblem(temporary, base, ".__tvx_tmp__." + id + ".part.docx");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void uniquePathExhausted()
    {
        const QString dir = tvxtest::freshScratchDir(QStringLiteral("exhausted"));
        tvxtest::writeFile(dir + "/r.txt", "0");
        // Opening each file for writing creates it empty, so r_1 through r_9999 all become taken.
        for (int n = 1; n <= 9999; ++n) {
            QFile f(dir + QStringLiteral("/r_%1.txt").arg(n));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // With every suffix from 1 to 9999 taken the search gives up and returns an empty string.
        QCOMPARE(VideoToTextTask::ensureUniqueFilePath(dir + "/r.txt"), QString());
        QFile::remove(dir + "/r_9999.txt");
        // Freeing only the last number shows the search reaches 9999 and no further.
        QCOMPARE(VideoToTextTask::ensureUniqueFilePath(dir + "/r.txt"), dir + "/r_9999.txt");
    }

    void accessorsAndPreset()
    {
        VideoToTextParams params;
        params.sourcePath = "/videos/talk.mp4";
        params.outputFormat = " srt ";
        params.recognitionLanguage = "English";
        VideoToTextTask task(QStringLiteral("t"), params);
        QCOMPARE(task.toolId(), QStringLiteral("video-to-text"));
        QCOMPARE(task.status(), int(BackgroundTask::Pending));
        QCOMPARE(task.sourceFileName(), QStringLiteral("talk.mp4"));
        // The target format is shown trimmed and upper-cased, while targetLanguage keeps the given
        // text as it is.
        QCOMPARE(task.targetFormat(), QStringLiteral("SRT"));
        QCOMPARE(task.targetLanguage(), QStringLiteral("English"));
        QCOMPARE(task.sourceResolution(), QStringLiteral("Auto"));
        // Setting an empty resolution falls back to "Auto" instead of clearing it.
        task.setSourceResolution(QString());
        QCOMPARE(task.sourceResolution(), QStringLiteral("Auto"));
        task.setSourceResolution(QStringLiteral("1920x1080"));
        QCOMPARE(task.sourceResolution(), QStringLiteral("1920x1080"));

        VideoToTextParams preset;
        preset.sourcePath = "/elsewhere/other.mkv";
        preset.outputDirectory = "/out";
        preset.outputFormat = "word";
        preset.recognitionLanguage = QStringLiteral("其他语种");
        // A preset replaces the folder, format and language but leaves the source path as it was.
        task.applyPreset(preset);
        const VideoToTextParams now = task.params();
        QCOMPARE(now.sourcePath, QStringLiteral("/videos/talk.mp4"));
        QCOMPARE(now.outputDirectory, QStringLiteral("/out"));
        QCOMPARE(now.outputFormat, QStringLiteral("word"));
        QCOMPARE(now.recognitionLanguage, QStringLiteral("其他语种"));
        // The target format follows the params after the preset, so it is derived on each call.
        QCOMPARE(task.targetFormat(), QStringLiteral("WORD"));
    }
};

// Runs the test object under a QCoreApplication without a GUI; the moc include serves the Q_OBJECT
// class declared in this file.
QTEST_GUILESS_MAIN(V2tRulesTest)
#include "tst_v2t_rules.moc"
