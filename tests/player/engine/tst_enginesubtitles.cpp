// Subtitle files chosen by hand under real libmpv: mpv reads them while the window goes on, the
// latest choice and the file playing now win over what is still being read, and a VobSub index's
// pictures file refuses that index alone.
#include "EngineTestSupport.h"
#include "OwnObjects.h"
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "player/MpvEngine.h"
#include "player/MpvSubtitleFile.h"
#include "player/mpv/MpvCore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

using namespace enginetest;

namespace {

// The external subtitle tracks as "title*" (the star marks the selected one), in mpv's order.
QStringList subtitleTitles(MpvEngine &engine)
{
    QStringList titles;
    for (const QVariant &item : engine.availableSubtitleTracks()) {
        const QVariantMap track = item.toMap();
        titles << track.value(QStringLiteral("title")).toString() +
                      (track.value(QStringLiteral("selected")).toBool() ? QStringLiteral("*") : QString());
    }
    return titles;
}

int idOf(MpvEngine &engine, const QString &title)
{
    for (const QVariant &item : engine.availableSubtitleTracks()) {
        if (item.toMap().value(QStringLiteral("title")).toString() == title)
            return item.toMap().value(QStringLiteral("id")).toInt();
    }
    return -1;
}

} // namespace

class TestEngineSubtitles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initSuite();
        QVERIFY(!tvxtest::fixtures::smallMp4().isEmpty());
        QVERIFY(!tvxtest::fixtures::twentySecondClip(QStringLiteral("mp4")).isEmpty());
    }
    // The exit-time leak scan is off in this suite: our own objects are counted instead.
    void cleanupTestCase() { TVX_VERIFY_OWN_OBJECTS_FREED(); }

    void init() { QVERIFY(enginetest::forgetPlayerSettings()); }

    // mpv reads and parses a subtitle file whole, for seconds to minutes when it is large: the
    // choice returns before mpv has read it, without waiting for mpv at all, and the window's
    // thread goes on turning until the track is there and selected.
    void chosenSubtitleLeavesTheWindowFree()
    {
        const QString big = freshDir(QStringLiteral("chosen/free")) + QStringLiteral("/big.srt");
        QVERIFY(writeCues(big, 24 * 1024 * 1024));
        MpvEngine engine;
        QVERIFY(
            engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::twentySecondClip(QStringLiteral("mp4")))));
        QVERIFY(waitLoaded(engine));
        const quint64 waitsBefore = engine.core()->blockingReadCount();

        QVERIFY(engine.addSubtitleFile(QUrl::fromLocalFile(big)));
        QCOMPARE(engine.core()->blockingReadCount(), waitsBefore);
        QCOMPARE(engine.availableSubtitleTracks().size(), 0);
        int turnsWhileRead = 0;
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            if (engine.availableSubtitleTracks().isEmpty())
                ++turnsWhileRead;
        });
        turn.start();
        QVERIFY(
            tvxtest::waitUntil([&] { return subtitleTitles(engine) == QStringList{"big.srt*"}; }, kHangMs));
        QVERIFY2(turnsWhileRead > 0, "the window's thread did not turn while mpv read the file");
        QCOMPARE(engine.subtitleTrackId(), 1);
    }

    // A choice ends when a later choice of its role, a new file or a stop comes, whether it is
    // still being checked or mpv is reading it: it is never selected after that, and nothing
    // chosen for one file appears in the next. A choice of the other role stands.
    void aChoiceEndsWhenAnotherComes_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("moment");
        for (const char *next : {"a later choice", "a choice of the other role", "a new file", "a stop"}) {
            for (const char *moment : {"before it is checked", "while mpv reads it"})
                QTest::addRow("%s %s", next, moment) << next << moment;
        }
    }

    void aChoiceEndsWhenAnotherComes()
    {
        QFETCH(QString, next);
        QFETCH(QString, moment);
        const QString dir = freshDir(QStringLiteral("chosen/") + QTest::currentDataTag());
        const QString first = dir + QStringLiteral("/first.srt");
        const QString later = dir + QStringLiteral("/later.srt");
        QVERIFY(writeCues(first, 24 * 1024 * 1024));
        QVERIFY(writeCues(later, 100));
        const QString clip = tvxtest::fixtures::twentySecondClip(QStringLiteral("mp4"));
        const QString otherClip = dir + QStringLiteral("/other.mp4");
        QVERIFY(QFile::copy(clip, otherClip));

        MpvEngine engine;
        QSignalSpy added(&engine, &MpvEngine::subtitleFileAdded);
        QVERIFY(engine.playFile(QUrl::fromLocalFile(clip)));
        QVERIFY(waitLoaded(engine));
        QVERIFY(engine.addSubtitleFile(QUrl::fromLocalFile(first)));
        if (moment == QLatin1String("while mpv reads it")) {
            // A read that ends before it is seen leaves the choice made before the next comes.
            tvxtest::waitUntil([&] { return heldOpen(first) || engine.subtitleFilesInFlight() == 0; },
                               kHangMs);
        }
        const int addedBefore = added.count();
        if (next == QLatin1String("a later choice"))
            QVERIFY(engine.addSubtitleFile(QUrl::fromLocalFile(later)));
        else if (next == QLatin1String("a choice of the other role"))
            QVERIFY(engine.addSubtitleFile(QUrl::fromLocalFile(later), true));
        else if (next == QLatin1String("a new file"))
            QVERIFY(engine.playFile(QUrl::fromLocalFile(otherClip)));
        else
            QVERIFY(engine.stopPlayback());
        QVERIFY(tvxtest::waitUntil([&] { return engine.subtitleFilesInFlight() == 0; }, kHangMs));

        if (next == QLatin1String("a later choice")) {
            QCOMPARE(added.count(), addedBefore + 1);
            QCOMPARE(added.last().at(0).toUrl(), QUrl::fromLocalFile(later));
            QCOMPARE(engine.subtitleTrackId(), idOf(engine, QStringLiteral("later.srt")));
            QVERIFY(
                tvxtest::waitUntil([&] { return subtitleTitles(engine).contains("later.srt*"); }, kHangMs));
            QVERIFY2(!subtitleTitles(engine).contains("first.srt*"),
                     qPrintable(subtitleTitles(engine).join(", ")));
        } else if (next == QLatin1String("a choice of the other role")) {
            QCOMPARE(added.count(), 2);
            QCOMPARE(engine.subtitleTrackId(), idOf(engine, QStringLiteral("first.srt")));
            QCOMPARE(engine.secondarySubtitleTrackId(), idOf(engine, QStringLiteral("later.srt")));
            QVERIFY(tvxtest::waitUntil(
                [&] {
                    const QStringList titles = subtitleTitles(engine);
                    return titles.contains("first.srt*") && titles.contains("later.srt*");
                },
                kHangMs));
        } else if (next == QLatin1String("a new file")) {
            QCOMPARE(added.count(), addedBefore);
            QVERIFY(waitLoaded(engine));
            QVERIFY(tvxtest::waitUntil(
                [&] { return engine.currentMediaInfo().value("path").toString() == otherClip; }, kHangMs));
            QCOMPARE(subtitleTitles(engine), QStringList());
        } else {
            QCOMPARE(added.count(), addedBefore);
            QCOMPARE(stateOf(engine), QStringLiteral("Idle"));
        }
    }

    // A DVD rip's folder: text subtitles in three formats, one with a language, and a VobSub index
    // whose pictures file is far past the bound or a FIFO. Only the index is refused for it: the
    // other subtitles come as mpv brings them, and each can be chosen by hand. ffmpeg knows an index
    // by its content, so an index under a text subtitle's name is refused too, and a text subtitle
    // under an index's name is not.
    void vobSubPicturesRefuseOnlyTheirIndex_data()
    {
        QTest::addColumn<QString>("pictures");
        QTest::addColumn<QString>("indexName");
        QTest::addColumn<QByteArray>("indexContent");
        QTest::addColumn<QStringList>("beside");  // titles of the subtitles found beside the clip
        QTest::addColumn<QStringList>("refused"); // chosen by hand, not loaded
        const QStringList texts{"clip.ass", "clip.srt", "clip.vtt", "clip.en.srt"};
        QTest::newRow("70 MB of pictures") << "large"
                                           << "clip.idx" << kVobSubIndex << texts << QStringList{"clip.idx"};
        QTest::newRow("pictures that are a FIFO")
            << "fifo"
            << "clip.idx" << kVobSubIndex << texts << QStringList{"clip.idx"};
        QTest::newRow("an index named .srt")
            << "fifo"
            << "clip.srt" << kVobSubIndex << QStringList{"clip.ass", "clip.vtt", "clip.en.srt"}
            << QStringList{"clip.srt"};
        QTest::newRow("text named .idx")
            << "fifo"
            << "clip.idx" << QByteArray("1\n00:00:00,000 --> 00:00:01,000\nidx\n\n")
            << QStringList{"clip.ass", "clip.idx", "clip.srt", "clip.vtt", "clip.en.srt"} << QStringList{};
    }

    void vobSubPicturesRefuseOnlyTheirIndex()
    {
        QFETCH(QString, pictures);
        QFETCH(QString, indexName);
        QFETCH(QByteArray, indexContent);
        QFETCH(QStringList, beside);
        QFETCH(QStringList, refused);
        const QString dir = freshDir(QStringLiteral("chosen/") + QTest::currentDataTag());
        const QString clip = dir + QStringLiteral("/clip.mp4");
        QVERIFY(QFile::copy(tvxtest::fixtures::smallMp4(), clip));
        for (const char *name : {"clip.srt", "clip.ass", "clip.vtt", "clip.en.srt"})
            QVERIFY(writeCues(dir + QLatin1Char('/') + QLatin1String(name), 100));
        tvxtest::writeFile(dir + QLatin1Char('/') + indexName, indexContent);
        const QString sub = dir + QStringLiteral("/clip.sub");
        if (pictures == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(sub).constData(), 0600), 0);
        } else {
            QFile file(sub);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(70 * 1000 * 1000));
        }

        MpvEngine engine;
        QSignalSpy ended(&engine, &MpvEngine::endOfFileReached);
        QVERIFY(engine.playFile(QUrl::fromLocalFile(clip)));
        QVERIFY(tvxtest::waitUntil([&] { return ended.count() == 1; }, kHangMs));
        QVERIFY2(!heldOpen(sub), "the pictures file is held open");
        QStringList found = subtitleTitles(engine);
        for (QString &title : found)
            title.remove(QLatin1Char('*'));
        QCOMPARE(found, beside);

        QStringList chosen{"clip.srt", "clip.ass"};
        if (!chosen.contains(indexName))
            chosen << indexName;
        for (const QString &name : qAsConst(chosen)) {
            const QString outcome =
                chooseSubtitle(engine, QUrl::fromLocalFile(dir + QLatin1Char('/') + name));
            QCOMPARE(outcome, refused.contains(name) ? QStringLiteral("failed") : QStringLiteral("added"));
        }
        QVERIFY2(!heldOpen(sub), "the pictures file is held open");
    }
};

QTEST_GUILESS_MAIN(TestEngineSubtitles)
#include "tst_enginesubtitles.moc"
