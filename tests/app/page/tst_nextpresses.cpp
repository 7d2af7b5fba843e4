// Many quick "next" presses through the real page, engine, previews and list, over generated films
// with a subtitle beside each: the film pressed to last plays with its subtitle, and the work
// started for the films passed on the way (their previews' ffmpeg and ffprobe runs) ends with them.
#include "NextPressScene.h"
#include "OwnObjects.h"
#include "TestSupport.h"
#include "app/QmlTypes.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr int kFilms = 100;
// A user pressing "next" as fast as the films go by.
constexpr int kPressGapMs = 200;

// The children of films other than `current`.
QStringList childrenOfOtherFilms(const QString &current)
{
    QStringList found;
    const QString name = QFileInfo(current).fileName();
    for (const QString &command : tvxtest::mediaChildCommandLines()) {
        if (!command.contains(name))
            found << command;
    }
    return found;
}

} // namespace

class NextPressesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QCoreApplication::setApplicationName(QStringLiteral("Tavrixo"));
        qputenv("TVX_MPV_AO", "null");
        app::registerQmlTypes();
        QString error;
        m_films = tvxtest::makeFilms(tvxtest::scratchPath("films"), kFilms, &error);
        QVERIFY2(m_films.size() == kFilms, qPrintable(error));
    }
    // The exit-time leak scan is off in this suite: our own objects are counted instead.
    void cleanupTestCase() { TVX_VERIFY_OWN_OBJECTS_FREED(); }

    void lastFilmPressedPlaysWithItsSubtitle()
    {
        tvxtest::NextPressScene scene(tvxtest::scratchPath("player.ini"),
                                      tvxtest::scratchPath("app_settings_menu.ini"));
        QVERIFY(scene.ready());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window(), tvxtest::scaledMs(5000)));
        QVariantList urls;
        for (const QString &film : qAsConst(m_films))
            urls << QUrl::fromLocalFile(film);
        scene.playlist().addFiles(urls, false);
        QTRY_COMPARE(scene.playlist().count(), kFilms);
        QVERIFY(scene.playlist().activateIndex(0));
        QTRY_VERIFY_WITH_TIMEOUT(scene.playsWithSubtitle(m_films.first()), tvxtest::scaledMs(20000));

        // The most ffmpeg and ffprobe children alive at once, from a thread of its own so that a
        // busy GUI thread misses none.
        std::atomic_bool sampling{true};
        std::atomic_int peak{0};
        std::thread sampler([&] {
            while (sampling.load()) {
                const int now = tvxtest::mediaChildCommandLines().size();
                peak.store(std::max(peak.load(), now));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        for (int i = 1; i < kFilms; ++i) {
            QVERIFY(scene.pressNext());
            // The user's pace, not a wait for a state.
            QTest::qWait(kPressGapMs);
        }
        const bool played =
            tvxtest::waitUntil([&] { return scene.playsWithSubtitle(m_films.last()); }, 30000);
        sampling = false;
        sampler.join();
        QVERIFY2(played, qPrintable(QStringLiteral("current row %1 of %2, engine at \"%3\"")
                                        .arg(scene.playlist().currentIndex())
                                        .arg(kFilms)
                                        .arg(scene.engine()->currentMediaInfo().value("path").toString())));
        // One preview of the film played and one of a list's row run at a time; a film left
        // takes its preview's child with it.
        QVERIFY2(peak.load() <= 6, qPrintable(QStringLiteral("%1 children at once").arg(peak.load())));
        QStringList left;
        QTRY_VERIFY2_WITH_TIMEOUT((left = childrenOfOtherFilms(m_films.last())).isEmpty(),
                                  qPrintable(left.join(QLatin1Char('\n'))), tvxtest::scaledMs(5000));
    }

private:
    QStringList m_films;
};

QTEST_MAIN(NextPressesTest)
#include "tst_nextpresses.moc"
