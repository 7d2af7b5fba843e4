// Playback coordinator: play and clear requests, the guard against stale ends of file and the
// end the player rests at.
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "player/PlaybackCoordinator.h"
#include "player/PlaylistModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Absolute path of a file in the scratch "media" folder. initTestCase writes a.mp4, b.mp4 and
// c.mp4 there, and every test builds its expected names and urls through this helper.
QString mediaPath(const QString &name)
{
    return QFileInfo(tvxtest::scratchPath(QStringLiteral("media/") + name)).absoluteFilePath();
}

// The coordinator's requests are compared with these urls exactly, so tests must build expected
// urls here rather than by hand, except in the rows that test other url forms on purpose.
QUrl mediaUrl(const QString &name)
{
    return QUrl::fromLocalFile(mediaPath(name));
}

// The play list and the coordinator wired the way the player page wires them.
struct Road
{
    // Declared before the coordinator, so the list is built first and destroyed last. The
    // connection below uses the coordinator as its context, so it goes away with the coordinator.
    PlaylistModel playlist;
    PlaybackCoordinator coordinator;
    Road()
    {
        // The coordinator needs the model so that an end or failure of a file can move the list
        // on.
        coordinator.setPlaylistModel(&playlist);
        // Passes every change of the list's current file to the coordinator, as the page does.
        // Without this, a list that moves on would request nothing to play.
        QObject::connect(&playlist, &PlaylistModel::currentFileUrlChanged, &coordinator,
                         [this] { coordinator.onPlaylistCurrentFileChanged(playlist.currentFileUrl()); });
    }
};

// The list's search for the next file has answered: it looks at the disk on a worker.
void settle(const Road &road)
{
    // Gives up after 30000 ms. QVERIFY then records the failure and returns from settle only, so
    // the calling test goes on and usually fails at its next comparison.
    QVERIFY(tvxtest::waitUntil([&road] { return !road.playlist.isLookingAtFiles(); }, 30000));
}

// Plays the list's current file the way the page does and reports each failing file back,
// until no new file is requested; returns the names of the files played, in order.
QStringList playUntilRest(Road &road, const QStringList &failing)
{
    // Names of the requested files in request order, so the expected lists can hold the same name
    // twice.
    QStringList played;
    QList<QUrl> pending;
    // Owns the connection, so requests made after the function returns no longer append to the
    // local queue.
    QObject context;
    QObject::connect(&road.coordinator, &PlaybackCoordinator::playFileRequested, &context,
                     [&pending](const QUrl &url) { pending.append(url); });
    // Starts the run with the list's current file, which is the first added file.
    road.coordinator.onPlaylistCurrentFileChanged(road.playlist.currentFileUrl());
    // The cap of 100 ends a run that never comes to rest. The shuffle test checks that the cap was
    // not reached.
    while (!pending.isEmpty() && played.size() < 100) {
        const QUrl url = pending.takeFirst();
        played.append(QFileInfo(url.toLocalFile()).fileName());
        // Only failing files are reported back. A file that does not fail is taken to be playing,
        // and no end is reported for it, so the run stops there. For example, sequential with only
        // a.mp4 failing: a is requested and fails, the list moves to b, b is requested and does
        // not fail, so the result is a, b.
        if (failing.contains(played.last()))
            road.coordinator.onPlaybackFailed(url);
        // Lets a request that follows the list's look at the disk arrive before the queue is
        // checked again. Otherwise the loop could end early.
        settle(road);
    }
    return played;
}

} // namespace

// Each slot makes its own coordinator or Road. Media files and the current directory are set once
// for the whole run.
class PlaybackCoordinatorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Each file holds one byte. The tests open only paths and urls, so the content does not
        // matter.
        tvxtest::initTestProcess();
        for (const char *name : {"a.mp4", "b.mp4", "c.mp4"})
            tvxtest::writeFile(mediaPath(QLatin1String(name)), "x");
        QDir::setCurrent(QFileInfo(mediaPath(QStringLiteral("a.mp4"))).absolutePath());
    }

    // Removes the list's saved file, so no list saved by one test is left on disk for the next
    // model.
    void init() { QFile::remove(app::appDataFilePath(QStringLiteral("playlist.ini"))); }

    void playlistModelProperty()
    {
        PlaybackCoordinator coordinator;
        QSignalSpy changed(&coordinator, &PlaybackCoordinator::playlistModelChanged);
        // Setting null while the model is already null is no change, so no signal is emitted.
        coordinator.setPlaylistModel(nullptr);
        QCOMPARE(changed.count(), 0);
        auto playlist = std::make_unique<PlaylistModel>();
        coordinator.setPlaylistModel(playlist.get());
        // Setting the same object again is no change either, which is why the count stays at 1.
        coordinator.setPlaylistModel(playlist.get());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(coordinator.playlistModel(), playlist.get());

        playlist.reset();
        // The coordinator tracks the model's lifetime and reports null once the model is deleted.
        QCOMPARE(coordinator.playlistModel(), nullptr);
        coordinator.onPlaybackFinished(mediaUrl(QStringLiteral("a.mp4"))); // no play list: nothing
        PlaylistModel other;
        coordinator.setPlaylistModel(&other); // after its object died, any object is a change
        QCOMPARE(changed.count(), 2);
    }

    void requestsFollowTheCurrentFile()
    {
        PlaybackCoordinator coordinator;
        QSignalSpy play(&coordinator, &PlaybackCoordinator::playFileRequested);
        QSignalSpy clear(&coordinator, &PlaybackCoordinator::clearPlaybackRequested);
        coordinator.onPlaylistCurrentFileChanged(mediaUrl(QStringLiteral("a.mp4")));
        coordinator.onPlaylistCurrentFileChanged(mediaUrl(QStringLiteral("a.mp4")));
        // Two notices for one url give two requests, not one.
        QCOMPARE(play.count(), 2); // asked twice means play it again
        QCOMPARE(play.at(1).at(0).toUrl(), mediaUrl(QStringLiteral("a.mp4")));
        // An empty url asks the page to clear the player and requests nothing to play.
        coordinator.onPlaylistCurrentFileChanged(QUrl());
        QCOMPARE(clear.count(), 1);
        QCOMPARE(play.count(), 2);
    }

    // Rows give a scenario, the url whose end is reported, the list's expected current file, and
    // how many play requests that end causes. The list is a, b, c in list loop, with a current.
    void endOfFile_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QUrl>("finished");
        QTest::addColumn<QString>("expectedCurrent");
        QTest::addColumn<int>("playRequests");
        const QUrl a = mediaUrl(QStringLiteral("a.mp4"));
        QTest::newRow("end of the requested file advances") << "playA" << a << "b.mp4" << 1;
        QTest::newRow("same file in another url form")
            << "playA" << QUrl(QStringLiteral("file://") + QDir::currentPath() + QStringLiteral("/./a.mp4"))
            << "b.mp4" << 1;
        // Relative to the working directory set in initTestCase, so it names the media folder's
        // a.mp4.
        QTest::newRow("same file as plain relative path")
            << "playA" << QUrl(QStringLiteral("a.mp4")) << "b.mp4" << 1;
        // After the list moves to c, a late end of a is ignored: c stays current and nothing is
        // requested.
        QTest::newRow("stale end of a replaced file") << "playAthenC" << a << "c.mp4" << 0;
        QTest::newRow("end without a file advances from current") << "playA" << QUrl() << "b.mp4" << 1;
        // After the page clears the player, an end of c leaves the list at a and requests a once.
        QTest::newRow("end after a clear advances from current")
            << "playAthenClear" << mediaUrl(QStringLiteral("c.mp4")) << "a.mp4" << 1;
    }
    void endOfFile()
    {
        QFETCH(QString, scenario);
        QFETCH(QUrl, finished);
        QFETCH(QString, expectedCurrent);
        QFETCH(int, playRequests);
        Road road;
        // In list loop an end always has a next file, so the rows differ only by the coordinator's
        // decision.
        road.playlist.setPlaybackMode(PlaylistModel::ListLoopPlayback);
        road.playlist.addFiles({mediaUrl(QStringLiteral("a.mp4")), mediaUrl(QStringLiteral("b.mp4")),
                                mediaUrl(QStringLiteral("c.mp4"))},
                               false);
        // Adding to an empty list makes a current, and the Road connection makes a the requested
        // file for the "playA" rows.
        QCOMPARE(road.playlist.currentIndex(), 0);
        if (scenario == QLatin1String("playAthenC")) {
            road.playlist.activateIndex(2);
        } else if (scenario == QLatin1String("playAthenClear")) {
            // The page clears the player while the list keeps its current item.
            road.coordinator.onPlaylistCurrentFileChanged(QUrl());
        }
        // Made after the scenario steps, so only requests caused by the end are counted. The
        // request for c in "playAthenC" is not counted.
        QSignalSpy play(&road.coordinator, &PlaybackCoordinator::playFileRequested);
        road.coordinator.onPlaybackFinished(finished);
        settle(road);
        QCOMPARE(QFileInfo(road.playlist.currentSourcePath()).fileName(), expectedCurrent);
        QCOMPARE(play.count(), playRequests);
        // Any request must name the list's new current file.
        if (playRequests > 0)
            QCOMPARE(play.last().at(0).toUrl(), road.playlist.currentFileUrl());
    }

    // In single playback an end neither requests a file nor clears the player, and the list stays
    // at a.
    void endInSinglePlaybackRequestsNothing()
    {
        Road road;
        road.playlist.setPlaybackMode(PlaylistModel::SinglePlayback);
        road.playlist.addFiles({mediaUrl(QStringLiteral("a.mp4")), mediaUrl(QStringLiteral("b.mp4"))}, false);
        QSignalSpy play(&road.coordinator, &PlaybackCoordinator::playFileRequested);
        QSignalSpy clear(&road.coordinator, &PlaybackCoordinator::clearPlaybackRequested);
        road.coordinator.onPlaybackFinished(mediaUrl(QStringLiteral("a.mp4")));
        settle(road);
        QCOMPARE(play.count(), 0);
        QCOMPARE(clear.count(), 0);
        QCOMPARE(road.playlist.currentIndex(), 0);
    }

    // Whether the player rests at the end of the requested file, which decides if opening that
    // file again has to restart it.
    void requestedFileEnded_data()
    {
        // Rows give the mode, the name whose end is reported while a is requested, and whether the
        // coordinator should then report resting at the end. For example, b ending while a is
        // requested is stale, so the expected value is false.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("finished");
        QTest::addColumn<bool>("ended");
        QTest::newRow("single rests at the end") << int(PlaylistModel::SinglePlayback) << "a.mp4" << true;
        QTest::newRow("sequence moves on") << int(PlaylistModel::SequentialPlayback) << "a.mp4" << false;
        QTest::newRow("single loop plays it again")
            << int(PlaylistModel::SingleLoopPlayback) << "a.mp4" << false;
        QTest::newRow("stale end of a replaced file")
            << int(PlaylistModel::SinglePlayback) << "b.mp4" << false;
    }
    void requestedFileEnded()
    {
        QFETCH(int, mode);
        QFETCH(QString, finished);
        QFETCH(bool, ended);
        Road road;
        road.playlist.setPlaybackMode(mode);
        road.playlist.addFiles({mediaUrl(QStringLiteral("a.mp4")), mediaUrl(QStringLiteral("b.mp4"))}, false);
        // Nothing has ended yet, so the flag starts false.
        QVERIFY(!road.coordinator.requestedFileEnded());
        QSignalSpy changed(&road.coordinator, &PlaybackCoordinator::requestedFileEndedChanged);
        road.coordinator.onPlaybackFinished(mediaUrl(finished));
        settle(road);
        QCOMPARE(road.coordinator.requestedFileEnded(), ended);
        // The flag may rise and fall while the end is handled, so only the parity is checked. An
        // odd number of changes means it ended up true.
        QCOMPARE(changed.count() % 2, ended ? 1 : 0);
        // A new current-file notice, even for the same url, clears the flag. This is what lets the
        // same file be opened again.
        road.coordinator.onPlaylistCurrentFileChanged(road.playlist.currentFileUrl());
        QVERIFY(!road.coordinator.requestedFileEnded());
    }

    // Files that fail to load move the list on as an end of file does, and a list of failing
    // files comes to rest instead of looping.
    void failedFiles_data()
    {
        // Rows give the mode, the files that fail, and the expected requested names traced by
        // playUntilRest. For example, in list loop with a and b failing: a fails, b fails, c
        // plays, so the result is a, b, c.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QStringList>("expectedPlays");
        const QStringList all{"a.mp4", "b.mp4", "c.mp4"};
        QTest::newRow("sequential skips a failing file")
            << int(PlaylistModel::SequentialPlayback) << QStringList{"a.mp4"}
            << QStringList{"a.mp4", "b.mp4"};
        QTest::newRow("sequential stops after the last")
            << int(PlaylistModel::SequentialPlayback) << all << all;
        // Every file fails, yet each is requested once and the list then rests instead of going
        // round again.
        QTest::newRow("list loop tries each file once") << int(PlaylistModel::ListLoopPlayback) << all << all;
        QTest::newRow("list loop reaches the good file")
            << int(PlaylistModel::ListLoopPlayback) << QStringList{"a.mp4", "b.mp4"} << all;
        // In single loop a failing file is not requested again.
        QTest::newRow("single loop does not retry")
            << int(PlaylistModel::SingleLoopPlayback) << all << QStringList{"a.mp4"};
        QTest::newRow("single stays") << int(PlaylistModel::SinglePlayback) << all << QStringList{"a.mp4"};
    }

    void failedFiles()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, failing);
        QFETCH(QStringList, expectedPlays);
        Road road;
        road.playlist.setPlaybackMode(mode);
        road.playlist.addFiles({mediaUrl(QStringLiteral("a.mp4")), mediaUrl(QStringLiteral("b.mp4")),
                                mediaUrl(QStringLiteral("c.mp4"))},
                               false);
        QCOMPARE(playUntilRest(road, failing), expectedPlays);
    }

    // The order is random, so only two things are checked. A count below the cap of 100 shows the
    // run came to rest, and three distinct names show that each file was tried.
    void shuffleOverFailingFilesComesToRest()
    {
        Road road;
        road.playlist.setPlaybackMode(PlaylistModel::ShuffleLoopPlayback);
        road.playlist.addFiles({mediaUrl(QStringLiteral("a.mp4")), mediaUrl(QStringLiteral("b.mp4")),
                                mediaUrl(QStringLiteral("c.mp4"))},
                               false);
        const QStringList plays =
            playUntilRest(road, {QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), QStringLiteral("c.mp4")});
        QVERIFY2(plays.size() < 100, qPrintable(plays.join(' ')));
        QCOMPARE(QSet<QString>(plays.cbegin(), plays.cend()).size(), 3);
    }

    // Trace: a fails and b is requested; b ends and the loop wraps to a. a fails again, but b
    // played to its end in between, so b is requested again rather than the list stopping.
    void failuresAreForgottenOnceAFilePlaysToItsEnd()
    {
        Road road;
        road.playlist.setPlaybackMode(PlaylistModel::ListLoopPlayback);
        road.playlist.addFiles({mediaUrl(QStringLiteral("a.mp4")), mediaUrl(QStringLiteral("b.mp4"))}, false);
        QSignalSpy play(&road.coordinator, &PlaybackCoordinator::playFileRequested);
        road.coordinator.onPlaylistCurrentFileChanged(road.playlist.currentFileUrl());
        road.coordinator.onPlaybackFailed(mediaUrl(QStringLiteral("a.mp4")));
        settle(road);
        QCOMPARE(play.last().at(0).toUrl(), mediaUrl(QStringLiteral("b.mp4")));
        road.coordinator.onPlaybackFinished(mediaUrl(QStringLiteral("b.mp4")));
        settle(road);
        QCOMPARE(play.last().at(0).toUrl(), mediaUrl(QStringLiteral("a.mp4")));
        // b played since a last failed, so the list still moves on.
        road.coordinator.onPlaybackFailed(mediaUrl(QStringLiteral("a.mp4")));
        settle(road);
        QCOMPARE(play.last().at(0).toUrl(), mediaUrl(QStringLiteral("b.mp4")));
        // A failure of a file that was replaced meanwhile changes nothing.
        const int plays = play.count();
        road.coordinator.onPlaybackFailed(mediaUrl(QStringLiteral("a.mp4")));
        settle(road);
        QCOMPARE(play.count(), plays);
    }

    // The playing film's storage goes: the list's look at the disk neither stops the film nor
    // starts another; the film's end moves on as always. A pulled stick's film stays listed,
    // fails when chosen, and plays once the stick is back; a deleted one leaves once it is no
    // longer current.
    void playingFilesStorageGoes_data()
    {
        // Each row takes away the playing film's storage in one of two ways: the whole folder
        // goes, or only the file.
        QTest::addColumn<bool>("stickPulled");
        QTest::newRow("its stick is pulled") << true;
        QTest::newRow("its file is deleted") << false;
    }
    void playingFilesStorageGoes()
    {
        QFETCH(bool, stickPulled);
        // A fresh folder for each row, so the second row does not find the first row's files.
        const QString stick = tvxtest::freshScratchDir(QStringLiteral("stick"));
        const QUrl film = QUrl::fromLocalFile(stick + QStringLiteral("/film.mp4"));
        tvxtest::writeFile(film.toLocalFile(), "x");
        tvxtest::writeFile(stick + QStringLiteral("/other.mp4"), "x");
        Road road;
        road.playlist.setPlaybackMode(PlaylistModel::SequentialPlayback);
        road.playlist.addFiles({mediaUrl(QStringLiteral("a.mp4")), film, mediaUrl(QStringLiteral("b.mp4"))},
                               false);
        // The film is current before the spies exist, so the counts start at 0.
        QVERIFY(road.playlist.activateIndex(1));
        QSignalSpy play(&road.coordinator, &PlaybackCoordinator::playFileRequested);
        QSignalSpy clear(&road.coordinator, &PlaybackCoordinator::clearPlaybackRequested);
        if (stickPulled)
            QVERIFY(QDir(stick).removeRecursively());
        else
            QVERIFY(QFile::remove(film.toLocalFile()));

        // Runs while the film is still current: it must not be cleared, replaced or dropped from
        // the list.
        road.playlist.pruneMissingFiles();
        settle(road);
        QCOMPARE(play.count(), 0);
        QCOMPARE(clear.count(), 0);
        QCOMPARE(road.playlist.currentFileUrl(), film);

        // In sequential mode the film's end moves on to b, as for any other file.
        road.coordinator.onPlaybackFinished(film);
        settle(road);
        QCOMPARE(play.count(), 1);
        QCOMPARE(play.last().at(0).toUrl(), mediaUrl(QStringLiteral("b.mp4")));
        // The film is no longer current now. A deleted file is dropped, while a film whose folder
        // went stays listed.
        road.playlist.pruneMissingFiles();
        settle(road);
        QCOMPARE(road.playlist.containsFile(film), stickPulled);
        if (!stickPulled)
            return;

        QVERIFY(road.playlist.activateIndex(1));
        // Activating the film again requests it through the Road connection.
        QCOMPARE(play.last().at(0).toUrl(), film);
        road.coordinator.onPlaybackFailed(film); // as the engine reports a file it cannot open
        settle(road);
        QCOMPARE(play.last().at(0).toUrl(), mediaUrl(QStringLiteral("b.mp4")));
        // The failure moves the list on but keeps the film listed.
        QVERIFY(road.playlist.containsFile(film));

        tvxtest::writeFile(film.toLocalFile(), "x");
        QVERIFY(road.playlist.activateIndex(0));
        road.coordinator.onPlaybackFinished(mediaUrl(QStringLiteral("a.mp4")));
        settle(road);
        // With the file back, ending a moves to the film and requests it. The earlier failure does
        // not keep the film from being chosen.
        QCOMPARE(play.last().at(0).toUrl(), film);
    }

    // A plain QObject is accepted and returned as the model, but an end of file then requests
    // nothing. Current-file notices still request play, because they do not need the list.
    void foreignPlaylistObject()
    {
        PlaybackCoordinator coordinator;
        QObject notAPlaylist;
        coordinator.setPlaylistModel(&notAPlaylist);
        QCOMPARE(coordinator.playlistModel(), &notAPlaylist);
        QSignalSpy play(&coordinator, &PlaybackCoordinator::playFileRequested);
        coordinator.onPlaybackFinished(mediaUrl(QStringLiteral("a.mp4")));
        QCOMPARE(play.count(), 0);
        coordinator.onPlaylistCurrentFileChanged(mediaUrl(QStringLiteral("a.mp4")));
        QCOMPARE(play.count(), 1);
    }
};

// Runs under QCoreApplication, so these tests need no window system.
QTEST_GUILESS_MAIN(PlaybackCoordinatorTest)
#include "tst_playbackcoordinator.moc"
