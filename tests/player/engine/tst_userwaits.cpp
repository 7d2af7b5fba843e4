// What the user waits for starts at once while bulk work holds every thread of the pool and fills
// its queue: each row is one such place, met as the user meets it, on the machine's pool and on
// the small pools of four and two cores. The bulk jobs wait until the row releases them, so a
// row passes only when its answer came while every one of them was still held.
#include "EngineTestSupport.h"
#include "ffmpeg/MediaPreviewService.h"
#include "tasks/PoolJob.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

using namespace enginetest;

namespace {

// Bulk work that holds the pool: one job a thread, and as many again waiting in the queue.
class HeldBulkWork
{
public:
    explicit HeldBulkWork(int threads) : m_pool(pooljob::poolOf(pooljob::Lane::Bulk))
    {
        m_threadsBefore = m_pool->maxThreadCount();
        if (threads > 0)
            m_pool->setMaxThreadCount(threads);
        m_count = 2 * m_pool->maxThreadCount() + 8;
        for (int i = 0; i < m_count; ++i) {
            startPoolJob(pooljob::Lane::Bulk, [gate = m_gate] {
                gate->started.release();
                gate->freed.acquire();
                ++gate->ended;
            });
        }
    }
    ~HeldBulkWork()
    {
        m_gate->freed.release(m_count);
        m_pool->waitForDone(tvxtest::scaledMs(60000));
        m_pool->setMaxThreadCount(m_threadsBefore);
    }

    // Every thread of the pool runs one of them.
    bool holdsThePool() const
    {
        return m_gate->started.tryAcquire(m_pool->maxThreadCount(), tvxtest::scaledMs(kHangMs));
    }
    int ended() const { return m_gate->ended.load(); }

private:
    struct Gate
    {
        QSemaphore started;
        QSemaphore freed;
        std::atomic_int ended{0};
    };
    QThreadPool *m_pool;
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    int m_threadsBefore = 0;
    int m_count = 0;
};

QString filmWithSubtitle(const QString &dir)
{
    const QString media = dir + QStringLiteral("/film.mp4");
    if (!QFile::copy(tvxtest::fixtures::smallMp4(), media) ||
        !writeCues(dir + QStringLiteral("/film.srt"), 100))
        return QString();
    return media;
}

int externalSubtitles(const MpvEngine &engine)
{
    int found = 0;
    for (const QVariant &track : engine.currentMediaInfo().value(QStringLiteral("trackList")).toList()) {
        const QVariantMap map = track.toMap();
        found += map.value(QStringLiteral("type")).toString() == QLatin1String("sub") &&
                 map.value(QStringLiteral("external")).toBool();
    }
    return found;
}

// Each place: what the user does, then whether it came as it comes on an idle machine. The
// waits only catch a hang.
using Place = std::function<QString(const QString &dir)>;

QString searchBesideTheOpenedFile(const QString &dir)
{
    const QString media = filmWithSubtitle(dir);
    MpvEngine engine;
    if (media.isEmpty() || !engine.playFile(QUrl::fromLocalFile(media)) || !waitLoaded(engine))
        return QStringLiteral("not opened");
    tvxtest::waitUntil([&] { return externalSubtitles(engine) == 1; }, kHangMs);
    return QStringLiteral("%1 subtitle beside it").arg(externalSubtitles(engine));
}

QString checkOfAChosenSubtitle(const QString &dir)
{
    const QString media = dir + QStringLiteral("/film.mp4");
    const QString chosen = dir + QStringLiteral("/chosen/other.srt");
    QDir().mkpath(QFileInfo(chosen).path());
    MpvEngine engine;
    if (!QFile::copy(tvxtest::fixtures::smallMp4(), media) || !writeCues(chosen, 100) ||
        !engine.playFile(QUrl::fromLocalFile(media)) || !waitLoaded(engine))
        return QStringLiteral("not opened");
    return chooseSubtitle(engine, QUrl::fromLocalFile(chosen));
}

// The list's previews are asked first and wait in the bulk lane, as a long list's would.
QString previewOfTheOpenedFile(const QString &dir)
{
    MediaPreviewService service;
    service.setPlaybackActive(true);
    QSignalSpy ready(&service, &MediaPreviewService::previewReady);
    for (int i = 0; i < 4; ++i) {
        const QString listed = dir + QStringLiteral("/listed%1.mp4").arg(i);
        QFile::copy(tvxtest::fixtures::smallMp4(), listed);
        service.previewForFile(listed);
    }
    const QString media = filmWithSubtitle(dir);
    service.previewForOpenedFile(media);
    tvxtest::waitUntil([&] { return !ready.isEmpty(); }, kHangMs);
    if (ready.size() != 1 || ready.first().at(0).toString() != media)
        return QStringLiteral("%1 previews").arg(ready.size());
    const QVariantMap preview = ready.first().at(1).toMap();
    const bool shown =
        preview.value(QStringLiteral("durationSeconds")).toLongLong() > 0 &&
        QFileInfo::exists(QUrl(preview.value(QStringLiteral("thumbnailPath")).toString()).toLocalFile());
    return shown ? QStringLiteral("preview shown") : QStringLiteral("preview without picture or duration");
}

} // namespace

Q_DECLARE_METATYPE(Place)

class UserWaitsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initSuite(); }

    void startsWhileBulkWorkHoldsThePool_data()
    {
        QTest::addColumn<Place>("place");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("threads"); // the pool's; 0 keeps the machine's
        const struct
        {
            const char *name;
            Place place;
            const char *expected;
        } places[] = {
            {"search beside the opened file", searchBesideTheOpenedFile, "1 subtitle beside it"},
            {"check of a chosen subtitle", checkOfAChosenSubtitle, "added"},
            {"preview of the opened file", previewOfTheOpenedFile, "preview shown"},
        };
        for (const auto &p : places) {
            for (int threads : {0, 4, 2}) {
                const QString pool =
                    threads ? QStringLiteral("pool of %1").arg(threads) : QStringLiteral("machine's pool");
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(p.name), pool)))
                    << p.place << QString::fromLatin1(p.expected) << threads;
            }
        }
    }

    void startsWhileBulkWorkHoldsThePool()
    {
        QFETCH(Place, place);
        QFETCH(QString, expected);
        QFETCH(int, threads);
        const QString dir = freshDir(QStringLiteral("userwaits/") + QTest::currentDataTag());
        HeldBulkWork bulk(threads);
        QVERIFY(bulk.holdsThePool());

        QCOMPARE(place(dir), expected);
        QCOMPARE(bulk.ended(), 0);
    }
};

QTEST_MAIN(UserWaitsTest)
#include "tst_userwaits.moc"
