// The engine under real libmpv keeps what a local file may do local and bounded: lists of
// addresses in media files and subtitle files that are no regular files or far too large.
#include "OwnObjects.h"
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "player/MpvEngine.h"
#include "player/MpvSubtitleFile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString stateOf(const MpvEngine &e)
{
    if (e.isEnded())
        return e.isEndOfFileHandled() ? QStringLiteral("AtEnd") : QStringLiteral("Idle");
    return e.isEndOfFileHandled() ? QStringLiteral("Invalid") : QStringLiteral("Active");
}

// The clock has moved: the file plays.
bool waitLoaded(MpvEngine &e)
{
    return tvxtest::waitUntil(
        [&e] { return e.duration() > 0 && e.position() > 0 && stateOf(e) == QLatin1String("Active"); },
        10000);
}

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

} // namespace

class TestEngineLocal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        qputenv("TVX_MPV_AO", "null");
        qputenv("TVX_MPV_VO", "null");
        QVERIFY(!tvxtest::fixtures::smallMp4().isEmpty());
    }
    // The exit-time leak scan is off in this suite: our own objects are counted instead.
    void cleanupTestCase() { TVX_VERIFY_OWN_OBJECTS_FREED(); }

    void init() { QFile::remove(app::appDataFilePath(QStringLiteral("player.ini"))); }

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

    // mpv reads a subtitle file whole on the caller's thread: what is no regular file, or is far
    // larger than any subtitle, is refused before mpv sees it, and a FIFO without a writer never
    // blocks. No subtitle reaches the network, not even through a list it holds. A large real
    // subtitle file still loads.
    void subtitleFileBounds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("added");
        QTest::newRow("FIFO without a writer") << "fifo"
                                               << "pipe.srt" << false;
        QTest::newRow("FIFO with a Chinese name") << "fifo"
                                                  << "字幕.srt" << false;
        QTest::newRow("link to /dev/zero") << "zero"
                                           << "zero.srt" << false;
        QTest::newRow("folder") << "folder"
                                << "folder.srt" << false;
        QTest::newRow("address") << "address"
                                 << "a.srt" << false;
        QTest::newRow("EDL naming an address") << "edl"
                                               << "film.srt" << false;
        QTest::newRow("text past the bound") << "huge"
                                             << "huge.srt" << false;
        QTest::newRow("3 MB of text") << "large"
                                      << "large.srt" << true;
    }

    void subtitleFileBounds()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(bool, added);
        WatchedServer server;
        QVERIFY(server.listen());
        const QString dir = tvxtest::scratchPath(QStringLiteral("subbounds/") + QTest::currentDataTag());
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QString path = dir + QLatin1Char('/') + name;
        // Cues of a real file, repeated to the size asked.
        const auto writeCues = [&path](qint64 bytes) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            for (int i = 0; file.size() <= bytes; ++i) {
                const QByteArray cue =
                    QStringLiteral("%1\n00:00:%2,000 --> 00:00:%2,900\nline %1 of a long film\n\n")
                        .arg(i + 1)
                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                        .toLatin1();
                if (file.write(cue.repeated(64)) < 0)
                    return false;
            }
            return true;
        };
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
            QVERIFY(writeCues(mpvsubtitle::kMaxFileBytes));
        else if (kind == QLatin1String("large"))
            QVERIFY(writeCues(3 * 1024 * 1024));

        MpvEngine engine;
        QVERIFY(engine.playFile(QUrl::fromLocalFile(tvxtest::fixtures::smallMp4())));
        QVERIFY(waitLoaded(engine));
        std::unique_ptr<FifoRescuer> rescuer;
        if (kind == QLatin1String("fifo"))
            rescuer = std::make_unique<FifoRescuer>(path);
        const bool result =
            engine.addSubtitleFile(kind == QLatin1String("address") ? QUrl(path) : QUrl::fromLocalFile(path));
        QVERIFY2(!rescuer || !rescuer->stop(), "blocked on the FIFO");
        QCOMPARE(result, added);
        QCOMPARE(engine.availableSubtitleTracks().size(), added ? 1 : 0);
        QVERIFY2(server.requests().isEmpty(), qPrintable(server.requests().join(", ")));
    }
};

QTEST_GUILESS_MAIN(TestEngineLocal)
#include "tst_enginelocal.moc"
