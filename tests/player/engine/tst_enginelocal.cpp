// The engine under real libmpv keeps what a local file may do local and bounded: lists of
// addresses in media files, and subtitle files and cover pictures, chosen or found beside the
// media, that are no regular files or far too large.
#include "EngineTestSupport.h"
#include "OwnObjects.h"
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "player/MpvBesideFiles.h"
#include "player/MpvEngine.h"
#include "player/MpvHookTiming.h"
#include "player/MpvSubtitleFile.h"
#include "tasks/PoolJob.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace enginetest;

namespace {

// A loopback HTTP server that must never be asked: it notes the first line of each request
// (or that a connection came) and answers 404.
class WatchedServer
{
public:
    bool listen()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { acceptPending(); });
        return m_server.listen(QHostAddress::LocalHost);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // Also takes connections the event loop has not seen yet.
    QStringList requests()
    {
        m_server.waitForNewConnection(0);
        acceptPending();
        return m_requests;
    }

private:
    void acceptPending()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            m_requests << QStringLiteral("connection");
            const int index = m_requests.size() - 1;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index] {
                if (!socket->canReadLine())
                    return;
                m_requests[index] = QString::fromLatin1(socket->readLine().trimmed());
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    }

    QTcpServer m_server;
    QStringList m_requests;
};

// Opens the FIFO at path for writing, again and again, once the deadline has passed, until
// stopped: a reader blocked on it for good gets its end of file, and the test learns of it.
class FifoRescuer
{
public:
    explicit FifoRescuer(const QString &path) : m_path(QFile::encodeName(path))
    {
        m_thread = std::thread([this] {
            const int deadlineMs = tvxtest::scaledMs(10000);
            for (int waited = 0; !m_stop; waited += 20) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (waited < deadlineMs)
                    continue;
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_rescued = true;
                    ::close(fd);
                }
            }
        });
    }
    ~FifoRescuer() { stop(); }
    // True when a reader had to be freed.
    bool stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_rescued;
    }

private:
    const QByteArray m_path;
    std::atomic_bool m_stop{false};
    std::atomic_bool m_rescued{false};
    std::thread m_thread;
};

QVariantList externalTracks(const MpvEngine &engine, const QString &type)
{
    QVariantList found;
    for (const QVariant &track : engine.currentMediaInfo().value(QStringLiteral("trackList")).toList()) {
        const QVariantMap map = track.toMap();
        if (map.value(QStringLiteral("type")).toString() == type &&
            map.value(QStringLiteral("external")).toBool())
            found.append(map);
    }
    return found;
}

} // namespace

class TestEngineLocal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initSuite();
        QVERIFY(!tvxtest::fixtures::smallMp4().isEmpty());
    }
    // The exit-time leak scan is off in this suite: our own objects are counted instead.
    void cleanupTestCase() { TVX_VERIFY_OWN_OBJECTS_FREED(); }

    void init() { QVERIFY(enginetest::forgetPlayerSettings()); }

    // A local file plays from the disk or not at all: one that lists addresses (a play list
    // behind a media name, an HLS list, an EDL, a stream description) fails as a damaged file
    // does, and no server learns that it was opened. Healthy files that carry such text play.
    void localFileStaysLocal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // "%1" is the server; empty: made by ffmpeg
        QTest::addColumn<bool>("plays");
        QTest::newRow("M3U list named .mp4") << "clip.mp4" << QByteArray("#EXTM3U\n%1/plain.mp4\n") << false;
        QTest::newRow("HLS list naming a segment")
            << "live.mp4"
            << QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n"
                          "#EXTINF:4.0,\n%1/seg.ts\n#EXT-X-ENDLIST\n")
            << false;
        QTest::newRow("PLS list named .mp3")
            << "song.mp3" << QByteArray("[playlist]\nFile1=%1/pls.mp3\nNumberOfEntries=1\n") << false;
        QTest::newRow("EDL named .mkv")
            << "film.mkv" << QByteArray("# mpv EDL v0\n%1/edl.mp4,0,5\n") << false;
        // ffmpeg would open RTP sockets on every interface and wait for a sender.
        QTest::newRow("stream description named .mp4")
            << "rtp.mp4"
            << QByteArray("v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
                          "m=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n")
            << false;
        QTest::newRow("MPEG-TS") << "seg.ts" << QByteArray() << true;
        QTest::newRow("MP4 whose title is a list of addresses") << "titled.mp4" << QByteArray() << true;
    }

    void localFileStaysLocal()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, plays);
        WatchedServer server;
        QVERIFY(server.listen());
        const QString dir = tvxtest::scratchPath(QStringLiteral("local/") + QTest::currentDataTag());
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        const QString path = dir + QLatin1Char('/') + name;
        if (content.isEmpty()) {
            const QString title = QStringLiteral("#EXTM3U\n%1/title.mp4").arg(server.base());
            const tvxtest::ProcessResult r = tvxtest::runProcess(
                QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc2=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
                                           "sine=duration=3", "-metadata", "title=" + title, path});
            QCOMPARE(r.exitCode, 0);
        } else {
            tvxtest::writeFile(path, QString::fromLatin1(content).replace("%1", server.base()).toLatin1());
        }
        MpvEngine engine;
        QSignalSpy failed(&engine, &MpvEngine::playbackFailed);
        engine.playFile(QUrl::fromLocalFile(path));
        if (plays) {
            QVERIFY(waitLoaded(engine));
            QCOMPARE(failed.count(), 0);
        } else {
            QVERIFY(tvxtest::waitUntil([&] { return failed.count() == 1 || !server.requests().isEmpty(); },
                                       10000));
            QVERIFY2(server.requests().isEmpty(), qPrintable(server.requests().join(", ")));
            QCOMPARE(failed.count(), 1);
            QCOMPARE(failed.at(0).at(0).toString(), path);
            QCOMPARE(stateOf(engine), QStringLiteral("Idle"));
        }
        QVERIFY2(server.requests().isEmpty(), qPrintable(server.requests().join(", ")));
    }

    // mpv reads a subtitle file whole: what is no regular file, or is far larger than any
    // subtitle, is refused before mpv sees it, and a FIFO without a writer never blocks. The
    // look at the file is never the window's: a refusal comes as a failure. No
    // subtitle reaches the network, not even through a list it holds. A large real subtitle file
    // still loads.
    void subtitleFileBounds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("outcome"); // see enginetest::chooseSubtitle
        QTest::newRow("FIFO without a writer") << "fifo"
                                               << "pipe.srt"
                                               << "failed";
        QTest::newRow("FIFO with a Chinese name") << "fifo"
                                                  << "字幕.srt"
                                                  << "failed";
        QTest::newRow("link to /dev/zero") << "zero"
                                           << "zero.srt"
                                           << "failed";
        QTest::newRow("folder") << "folder"
                                << "folder.srt"
                                << "failed";
        QTest::newRow("address") << "address"
                                 << "a.srt"
                                 << "failed";
        QTest::newRow("EDL naming an address") << "edl"
                                               << "film.srt"
                                               << "failed";
        QTest::newRow("text past the bound") << "huge"
                                             << "huge.srt"
                                             << "failed";
        QTest::newRow("3 MB of text") << "large"
                                      << "large.srt"
                                      << "added";
        // Its content makes it an index, which only a look inside tells.
        QTest::newRow("VobSub index whose pictures are a FIFO") << "vobsub fifo"
                                                                << "pictures.idx"
                                                                << "failed";
    }

    void subtitleFileBounds()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, outcome);
        WatchedServer server;
        QVERIFY(server.listen());
        const QString dir = tvxtest::scratchPath(QStringLiteral("subbounds/") + QTest::currentDataTag());
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QString path = dir + QLatin1Char('/') + name;
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (kind == QLatin1String("address"))
            path = server.base() + QLatin1Char('/') + name;
        else if (kind == QLatin1String("edl"))
            tvxtest::writeFile(path, "# mpv EDL v0\n" + server.base().toLatin1() + "/edl.mp4,0,5\n");
        else if (kind == QLatin1String("huge"))
            QVERIFY(writeCues(path, mpvsubtitle::kMaxFileBytes));
        else if (kind == QLatin1String("large"))
            QVERIFY(writeCues(path, 3 * 1024 * 1024));
        else if (kind == QLatin1String("vobsub fifo")) {
            tvxtest::writeFile(path, kVobSubIndex);
            QCOMPARE(::mkfifo(QFile::encodeName(dir + QStringLiteral("/pictures.sub")).constData(), 0600), 0);
        }

        MpvEngine engine;
        QVERIFY(engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::smallMp4())));
        QVERIFY(waitLoaded(engine));
        std::unique_ptr<FifoRescuer> rescuer;
        if (kind == QLatin1String("fifo"))
            rescuer = std::make_unique<FifoRescuer>(path);
        else if (kind == QLatin1String("vobsub fifo"))
            rescuer = std::make_unique<FifoRescuer>(dir + QStringLiteral("/pictures.sub"));
        const QString result =
            chooseSubtitle(engine, kind == QLatin1String("address") ? QUrl(path) : QUrl::fromLocalFile(path));
        QVERIFY2(!rescuer || !rescuer->stop(), "blocked on the FIFO");
        QCOMPARE(result, outcome);
        const bool added = outcome == QLatin1String("added");
        QCOMPARE(engine.availableSubtitleTracks().size(), added ? 1 : 0);
        QVERIFY2(server.requests().isEmpty(), qPrintable(server.requests().join(", ")));
    }

    // mpv opens by itself, beside the chosen file, the subtitles named like it and, beside a song,
    // the pictures named like it or with a usual cover name. Each passes the rule a chosen subtitle
    // passes: a FIFO is never opened and the file plays to its end, a file past the bound is left
    // out, and one that passes still comes as mpv brought it.
    void besideFiles_data()
    {
        QTest::addColumn<QString>("media");
        QTest::addColumn<QString>("beside");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("subtitles"); // titles of the external subtitle tracks
        QTest::addColumn<QStringList>("covers");    // titles of the external cover tracks
        const QStringList none;
        QTest::newRow("FIFO subtitle beside a clip") << "clip.mp4"
                                                     << "clip.srt"
                                                     << "fifo" << none << none;
        QTest::newRow("FIFO subtitle with a language") << "clip.mp4"
                                                       << "clip.en.srt"
                                                       << "fifo" << none << none;
        QTest::newRow("FIFO cover beside a song") << "song.mp3"
                                                  << "song.jpg"
                                                  << "fifo" << none << none;
        QTest::newRow("FIFO under a usual cover name") << "song.mp3"
                                                       << "cover.jpg"
                                                       << "fifo" << none << none;
        QTest::newRow("VobSub index whose pictures are a FIFO") << "clip.mp4"
                                                                << "clip.idx"
                                                                << "vobsub fifo" << none << none;
        QTest::newRow("subtitle past the bound") << "clip.mp4"
                                                 << "clip.srt"
                                                 << "huge" << none << none;
        QTest::newRow("cover past the bound") << "song.mp3"
                                              << "song.jpg"
                                              << "huge" << none << none;
        QTest::newRow("subtitle that passes") << "clip.mp4"
                                              << "clip.srt"
                                              << "ok" << QStringList{"clip.srt"} << none;
        QTest::newRow("cover that passes") << "song.mp3"
                                           << "Folder.JPG"
                                           << "ok" << none << QStringList{"Folder.JPG"};
        QTest::newRow("picture beside a clip is no cover") << "clip.mp4"
                                                           << "clip.jpg"
                                                           << "ok" << none << none;
    }

    void besideFiles()
    {
        QFETCH(QString, media);
        QFETCH(QString, beside);
        QFETCH(QString, kind);
        QFETCH(QStringList, subtitles);
        QFETCH(QStringList, covers);
        const QString dir = tvxtest::scratchPath(QStringLiteral("beside/") + QTest::currentDataTag());
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        const QString mediaPath = dir + QLatin1Char('/') + media;
        const bool song = media.endsWith(QLatin1String(".mp3"));
        QVERIFY(QFile::copy(song ? tvxtest::fixtures::audioMp3() : tvxtest::fixtures::smallMp4(), mediaPath));
        const QString path = dir + QLatin1Char('/') + beside;
        const bool picture = beside.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive);
        QString fifo;
        if (kind == QLatin1String("fifo")) {
            fifo = path;
        } else if (kind == QLatin1String("vobsub fifo")) {
            tvxtest::writeFile(path, kVobSubIndex);
            fifo = dir + QStringLiteral("/clip.sub");
        } else if (picture) {
            const tvxtest::ProcessResult r = tvxtest::runProcess(
                QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc2=size=64x64", "-frames:v", "1", "-f", "image2", path});
            QCOMPARE(r.exitCode, 0);
            if (kind == QLatin1String("huge")) {
                // A real picture with its tail padded: a decoder takes it, only its size tells.
                QFile file(path);
                QVERIFY(file.open(QIODevice::Append));
                QVERIFY(file.resize(mpvbeside::kMaxPictureBytes + 1));
            }
        } else {
            QVERIFY(writeCues(path, kind == QLatin1String("huge") ? mpvsubtitle::kMaxFileBytes : 100));
        }
        if (!fifo.isEmpty())
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

        MpvEngine engine;
        QSignalSpy ended(&engine, &MpvEngine::endOfFileReached);
        std::unique_ptr<FifoRescuer> rescuer;
        if (!fifo.isEmpty())
            rescuer = std::make_unique<FifoRescuer>(fifo);
        QVERIFY(engine.playFile(QUrl::fromLocalFile(mediaPath)));
        QVERIFY(tvxtest::waitUntil([&] { return ended.count() == 1; }, 25000));
        if (rescuer) {
            QVERIFY2(!heldOpen(fifo), "the FIFO is held open");
            QVERIFY2(!rescuer->stop(), "blocked on the FIFO");
        }
        const auto titles = [&engine](const QString &type) {
            QStringList found;
            for (const QVariant &track : externalTracks(engine, type)) {
                const QVariantMap map = track.toMap();
                if (type == QLatin1String("sub") || map.value(QStringLiteral("albumart")).toBool())
                    found << map.value(QStringLiteral("title")).toString();
            }
            return found;
        };
        QCOMPARE(titles(QStringLiteral("sub")), subtitles);
        QCOMPARE(titles(QStringLiteral("video")), covers);
        QCOMPARE(engine.hasAlbumArtTrack(), !covers.isEmpty());
    }

    // A song that carries its own cover keeps showing it: mpv adds a cover found beside it without
    // choosing it, and so must the search that stands in for mpv's.
    void besideCoverOfASongWithItsOwn()
    {
        const QString dir = tvxtest::scratchPath(QStringLiteral("besideown"));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        const QString song = dir + QStringLiteral("/song.mp3");
        QVERIFY(QFile::copy(tvxtest::fixtures::coverArtMp3(), song));
        const tvxtest::ProcessResult r =
            tvxtest::runProcess(QStringLiteral("ffmpeg"),
                                {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "testsrc2=size=64x64", "-frames:v", "1", "-f", "image2", dir + "/song.jpg"});
        QCOMPARE(r.exitCode, 0);

        MpvEngine engine;
        QVERIFY(engine.playFile(QUrl::fromLocalFile(song)));
        const auto covers = [&engine] {
            QStringList rows;
            for (const QVariant &track :
                 engine.currentMediaInfo().value(QStringLiteral("trackList")).toList()) {
                const QVariantMap map = track.toMap();
                if (map.value(QStringLiteral("type")).toString() == QLatin1String("video"))
                    rows << QStringLiteral("%1 %2").arg(
                        map.value(QStringLiteral("external")).toBool() ? "beside" : "own",
                        map.value(QStringLiteral("selected")).toBool() ? "shown" : "not shown");
            }
            return rows.join(QStringLiteral(", "));
        };
        const QString expected = QStringLiteral("own shown, beside not shown");
        tvxtest::waitUntil([&] { return covers() == expected; }, 10000);
        QCOMPARE(covers(), expected);
    }

    // The next file is asked for while the file before is still on its way, whatever it is doing:
    // searching beside it, having mpv read a subtitle of tens of megabytes beside it or add a large
    // cover, or playing. The next file gets its own files beside it and none of the file before.
    void besideFilesOfTheFileBefore_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("moment");
        for (const char *kind : {"sub", "video"}) {
            for (const char *moment : {"as soon as asked", "while mpv reads its files", "once it plays"})
                QTest::addRow("%s, %s", kind == QLatin1String("sub") ? "subtitle" : "cover", moment)
                    << kind << moment;
        }
    }

    void besideFilesOfTheFileBefore()
    {
        QFETCH(QString, kind);
        QFETCH(QString, moment);
        const bool song = kind == QLatin1String("video");
        const QString dir = tvxtest::scratchPath(QStringLiteral("besidebefore/") + QTest::currentDataTag());
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + QStringLiteral("/first"));
        QDir().mkpath(dir + QStringLiteral("/second"));
        const QString fixture = song ? tvxtest::fixtures::audioMp3() : tvxtest::fixtures::smallMp4();
        const QString extension = song ? QStringLiteral(".mp3") : QStringLiteral(".mp4");
        const QString first = dir + QStringLiteral("/first/first") + extension;
        const QString second = dir + QStringLiteral("/second/second") + extension;
        QVERIFY(QFile::copy(fixture, first));
        QVERIFY(QFile::copy(fixture, second));
        if (song) {
            // A picture that takes mpv a while, and a small one for the second song; made once.
            for (const auto &[name, size] : {std::pair<QString, QString>{"first.jpg", "4096x4096"},
                                             std::pair<QString, QString>{"second.jpg", "64x64"}}) {
                const QString made = tvxtest::scratchPath(QStringLiteral("besidepictures/") + name);
                if (!QFileInfo::exists(made)) {
                    const tvxtest::ProcessResult r = tvxtest::runProcess(
                        QStringLiteral("ffmpeg"),
                        {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + size,
                         "-frames:v", "1", "-q:v", "1", "-f", "image2", made});
                    QCOMPARE(r.exitCode, 0);
                }
                QVERIFY(
                    QFile::copy(made, dir + QLatin1Char('/') + name.chopped(4) + QLatin1Char('/') + name));
            }
        } else {
            // A subtitle mpv takes seconds to read, and a small one for the second clip.
            QVERIFY(writeCues(dir + QStringLiteral("/first/first.srt"), 16 << 20));
            QVERIFY(writeCues(dir + QStringLiteral("/second/second.srt"), 100));
        }
        const auto titles = [&kind](MpvEngine &e) {
            QStringList found;
            for (const QVariant &track : externalTracks(e, kind))
                found << track.toMap().value(QStringLiteral("title")).toString();
            return found.join(QStringLiteral(", "));
        };

        MpvEngine engine;
        QSignalSpy ended(&engine, &MpvEngine::endOfFileReached);
        QVERIFY(engine.playFile(QUrl::fromLocalFile(first)));
        const QString firstBeside = dir + QStringLiteral("/first/first") + (song ? ".jpg" : ".srt");
        if (moment == QLatin1String("while mpv reads its files")) {
            // mpv holds the file open while it reads it; a fast read may end before it is seen,
            // and the file then plays with it.
            tvxtest::waitUntil([&] { return heldOpen(firstBeside) || !titles(engine).isEmpty(); }, kHangMs);
        } else if (moment == QLatin1String("once it plays")) {
            QVERIFY(tvxtest::waitUntil([&] { return titles(engine) == QFileInfo(firstBeside).fileName(); },
                                       kHangMs));
        }
        QVERIFY(engine.playFile(QUrl::fromLocalFile(second)));
        // Its end comes after everything mpv did for it.
        QVERIFY(tvxtest::waitUntil([&] { return ended.count() == 1; }, kHangMs));
        QCOMPARE(titles(engine), QStringLiteral("second") + (song ? ".jpg" : ".srt"));
    }

    // The search beside the file may be slow itself (stalled reads hold every place of its lane
    // and the search waits behind them): the file waits for it no longer than the bound, plays
    // without the files beside it and says so; with the lane free again they come with the file.
    void slowSearchLetsTheFilePlayWithoutItsFiles()
    {
        const QString dir = freshDir(QStringLiteral("slowsearch"));
        const QString mediaPath = dir + QStringLiteral("/clip.mp4");
        QVERIFY(QFile::copy(tvxtest::fixtures::smallMp4(), mediaPath));
        QVERIFY(writeCues(dir + QStringLiteral("/clip.srt"), 100));
        const mpvhook::Timing generous = mpvhook::timing();
        mpvhook::setTiming({200});
        // The holders keep their places until unblocked: the search waits behind them.
        const pooljob::InteractiveLimits limits = pooljob::interactiveLimits();
        pooljob::InteractiveLimits held = limits;
        held.boundMs = held.boundWhileQueuedMs = 60 * 60 * 1000;
        pooljob::setInteractiveLimits(held);
        QSemaphore freed;
        const int holders = limits.places;
        for (int i = 0; i < holders; ++i)
            startPoolJob(pooljob::Lane::Interactive, [&freed] { freed.acquire(); });
        bool holding = true;
        const auto unblock = [&] {
            if (std::exchange(holding, false))
                freed.release(holders);
            pooljob::setInteractiveLimits(limits);
            mpvhook::setTiming(generous);
        };
        const auto atEnd = qScopeGuard([&] {
            unblock();
            // Queued ones too: each holds the semaphore by its address.
            pooljob::waitForAllLanes(tvxtest::scaledMs(60000));
        });

        MpvEngine engine;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("the search beside the media took too long")));
        QVERIFY(engine.playFile(QUrl::fromLocalFile(mediaPath)));
        QVERIFY(waitLoaded(engine));
        QCOMPARE(externalTracks(engine, QStringLiteral("sub")).size(), 0);

        unblock();
        QVERIFY(engine.playFile(QUrl::fromLocalFile(mediaPath)));
        QVERIFY(waitLoaded(engine));
        QVERIFY(tvxtest::waitUntil([&] { return externalTracks(engine, QStringLiteral("sub")).size() == 1; },
                                   kHangMs));
    }

    // Subtitles found beside the file come as mpv's own loading brought them: in its order, with
    // the language their names carry, and chosen as it chose: none when the user chose none, the
    // first found when mpv was free to choose, the remembered track when the file has it.
    void besideSubtitleChoice_data()
    {
        QTest::addColumn<int>("remembered");
        QTest::addColumn<int>("selected"); // id of the selected subtitle, -1 for none
        QTest::newRow("no subtitle chosen") << -1 << -1;
        QTest::newRow("remembered track absent") << 7 << 1;
        QTest::newRow("remembered first track") << 1 << 1;
        QTest::newRow("remembered second track") << 2 << 2;
    }

    void besideSubtitleChoice()
    {
        QFETCH(int, remembered);
        QFETCH(int, selected);
        const QString dir = tvxtest::scratchPath(QStringLiteral("besidechoice/") + QTest::currentDataTag());
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        const QString mediaPath = dir + QStringLiteral("/Film.mp4");
        QVERIFY(QFile::copy(tvxtest::fixtures::smallMp4(), mediaPath));
        // Another film's subtitle and one of no known kind stay out.
        for (const char *name : {"film.zh.srt", "Film.srt", "Film.en.ass", "Other.srt", "Film.txt"})
            QVERIFY(writeCues(dir + QLatin1Char('/') + QLatin1String(name), 100));

        MpvEngine engine;
        QVERIFY(engine.setSubtitleTrackId(remembered));
        QVERIFY(engine.playFile(QUrl::fromLocalFile(mediaPath)));
        QVERIFY(waitLoaded(engine));
        const auto found = [&engine] {
            QStringList rows;
            for (const QVariant &track : externalTracks(engine, QStringLiteral("sub"))) {
                const QVariantMap map = track.toMap();
                rows << QStringLiteral("%1 %2 %3 %4")
                            .arg(map.value(QStringLiteral("id")).toInt())
                            .arg(map.value(QStringLiteral("title")).toString(),
                                 map.value(QStringLiteral("lang")).toString())
                            .arg(map.value(QStringLiteral("selected")).toBool());
            }
            return rows;
        };
        const auto row = [selected](int id, const char *name, const char *lang) {
            return QStringLiteral("%1 %2 %3 %4")
                .arg(id)
                .arg(QLatin1String(name), QLatin1String(lang))
                .arg(id == selected);
        };
        const QStringList expected{row(1, "Film.srt", ""), row(2, "Film.en.ass", "en"),
                                   row(3, "film.zh.srt", "zh")};
        // mpv chooses as it loads the file, and the remembered track is chosen after that: the
        // list passes through mpv's choice on its way. The limit only catches a hang.
        tvxtest::waitUntil([&] { return found() == expected && engine.subtitleTrackId() == selected; },
                           kHangMs);
        QCOMPARE(found(), expected);
        QCOMPARE(engine.subtitleTrackId(), selected);
    }
};

QTEST_GUILESS_MAIN(TestEngineLocal)
#include "tst_enginelocal.moc"
