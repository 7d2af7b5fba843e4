// The files beside the media as mpv's own automatic loading takes them, the reference, and as the
// engine takes them: over folders laid out as users keep them, the same tracks of each type, in the
// same order, with the same language and the same first choice. The reference is a bare libmpv
// handle with its defaults ("exact" search for subtitles and covers), in this process.
#include "EngineTestSupport.h"
#include "OwnObjects.h"
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "player/MpvEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <mpv/client.h>

namespace {

// A small picture of the kind its extension names, made once per kind.
QString pictureOfKind(const QString &extension)
{
    const QString path = tvxtest::scratchPath(QStringLiteral("pictures/picture.") + extension);
    if (!QFileInfo::exists(path)) {
        const tvxtest::ProcessResult r = tvxtest::runProcess(
            QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc2=size=64x64", "-frames:v", "1", "-f", "image2", path});
        if (r.exitCode != 0)
            return QString();
    }
    return path;
}

// Writes a file whose content suits its extension: text subtitles of each kind, a VobSub index,
// pictures, or text of no kind mpv takes.
bool writeBeside(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    QByteArray content;
    if (extension == QLatin1String("srt"))
        content = "1\n00:00:00,000 --> 00:00:01,900\nline\n\n";
    else if (extension == QLatin1String("ass") || extension == QLatin1String("ssa"))
        content = "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Text\n"
                  "Dialogue: 0,0:00:00.00,0:00:01.90,Default,line\n";
    else if (extension == QLatin1String("vtt"))
        content = "WEBVTT\n\n00:00.000 --> 00:01.900\nline\n";
    else if (extension == QLatin1String("lrc"))
        content = "[00:00.00]line\n[00:01.90]\n";
    else if (extension == QLatin1String("sub"))
        content = "{0}{45}first\n{50}{95}second\n{100}{145}third\n"; // MicroDVD, unless an index names it
    else if (extension == QLatin1String("idx"))
        content = enginetest::kVobSubIndex;
    else if (QStringList{"jpg", "png", "webp", "gif", "bmp"}.contains(extension))
        return QFile::copy(pictureOfKind(extension), path);
    else
        content = "text of no kind mpv takes\n";
    return !tvxtest::writeFile(path, content).isEmpty();
}

// "name" is a file; "name=>target" a symbolic link to target made in a folder beside, "name=>" a
// link to nothing.
bool makeEntry(const QString &dir, const QString &entry)
{
    const int arrow = entry.indexOf(QLatin1String("=>"));
    if (arrow < 0)
        return writeBeside(dir + QLatin1Char('/') + entry);
    const QString link = dir + QLatin1Char('/') + entry.left(arrow);
    const QString targetName = entry.mid(arrow + 2);
    if (targetName.isEmpty())
        return QFile::link(dir + QStringLiteral("/../nowhere/none"), link);
    const QString target = dir + QStringLiteral("/../elsewhere/") + targetName;
    QDir().mkpath(QFileInfo(target).absolutePath());
    return writeBeside(target) && QFile::link(target, link);
}

QString fixtureOf(const QString &content)
{
    if (content == QLatin1String("clip"))
        return tvxtest::fixtures::smallMp4();
    if (content == QLatin1String("film with subtitles"))
        return tvxtest::fixtures::mkvWithTracks();
    if (content == QLatin1String("song"))
        return tvxtest::fixtures::audioMp3();
    if (content == QLatin1String("song with a cover"))
        return tvxtest::fixtures::coverArtMp3();
    if (content == QLatin1String("m4a with a cover"))
        return tvxtest::fixtures::coverArtM4a();
    return QString();
}

// Rows "type id name [lang] *" (the star marks the selected track), grouped by type in the order
// video, audio, sub, each type in the list's order; a file's own tracks are named "own".
QStringList rowsOf(const QVariantList &trackList)
{
    QStringList rows;
    for (const char *type : {"video", "audio", "sub"}) {
        for (const QVariant &item : trackList) {
            const QVariantMap track = item.toMap();
            if (track.value(QStringLiteral("type")).toString() != QLatin1String(type))
                continue;
            const bool external = track.value(QStringLiteral("external")).toBool();
            const QString name =
                external ? QFileInfo(track.value(QStringLiteral("external-filename")).toString()).fileName()
                         : QStringLiteral("own");
            QString row =
                QStringLiteral("%1 %2 %3").arg(QLatin1String(type)).arg(track.value("id").toInt()).arg(name);
            const QString lang = track.value(QStringLiteral("lang")).toString();
            if (!lang.isEmpty())
                row += QStringLiteral(" [%1]").arg(lang);
            if (track.value(QStringLiteral("selected")).toBool())
                row += QStringLiteral(" *");
            rows << row;
        }
    }
    return rows;
}

QVariant nodeToVariant(const mpv_node *node)
{
    switch (node->format) {
    case MPV_FORMAT_STRING:
        return QString::fromUtf8(node->u.string);
    case MPV_FORMAT_FLAG:
        return bool(node->u.flag);
    case MPV_FORMAT_INT64:
        return qlonglong(node->u.int64);
    case MPV_FORMAT_DOUBLE:
        return node->u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        for (int i = 0; i < node->u.list->num; ++i)
            list << nodeToVariant(&node->u.list->values[i]);
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < node->u.list->num; ++i)
            map.insert(QString::fromUtf8(node->u.list->keys[i]), nodeToVariant(&node->u.list->values[i]));
        return map;
    }
    default:
        return QVariant();
    }
}

// mpv alone: its tracks once it has loaded the file, when it has chosen them.
QStringList mpvAlone(const QString &media, QString &error)
{
    mpv_handle *h = mpv_create();
    if (!h) {
        error = QStringLiteral("no handle");
        return {};
    }
    for (const auto &[name, value] : {std::pair<const char *, const char *>{"vo", "null"},
                                      {"ao", "null"},
                                      {"pause", "yes"},
                                      {"keep-open", "yes"}})
        mpv_set_option_string(h, name, value);
    QStringList rows;
    if (mpv_initialize(h) >= 0) {
        const QByteArray path = media.toUtf8();
        const char *args[] = {"loadfile", path.constData(), nullptr};
        mpv_command(h, args);
        QElapsedTimer waited;
        waited.start();
        bool loaded = false;
        while (!loaded && waited.elapsed() < tvxtest::scaledMs(enginetest::kHangMs)) {
            const mpv_event *event = mpv_wait_event(h, 0.5);
            if (event->event_id == MPV_EVENT_END_FILE)
                break;
            loaded = event->event_id == MPV_EVENT_FILE_LOADED;
        }
        mpv_node list;
        if (loaded && mpv_get_property(h, "track-list", MPV_FORMAT_NODE, &list) >= 0) {
            rows = rowsOf(nodeToVariant(&list).toList());
            mpv_free_node_contents(&list);
        } else {
            error = QStringLiteral("mpv did not load the file");
        }
    }
    mpv_terminate_destroy(h);
    return rows;
}

} // namespace

class TestBesideReference : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        enginetest::initSuite();
        for (const char *content :
             {"clip", "film with subtitles", "song", "song with a cover", "m4a with a cover"})
            QVERIFY(!fixtureOf(QLatin1String(content)).isEmpty());
    }
    // The exit-time leak scan is off in this suite: our own objects are counted instead.
    void cleanupTestCase() { TVX_VERIFY_OWN_OBJECTS_FREED(); }

    void init() { QVERIFY(enginetest::forgetPlayerSettings()); }

    void asMpvLoadsThem_data()
    {
        QTest::addColumn<QString>("media"); // its name; "=>" when it is a link to the file elsewhere
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("beside");
        const QString clip = QStringLiteral("clip");
        const QString song = QStringLiteral("song");
        // Subtitles beside a clip.
        QTest::newRow("one subtitle") << "clip.mp4" << clip << QStringList{"clip.srt"};
        QTest::newRow("subtitle name in capitals") << "clip.mp4" << clip << QStringList{"Clip.SRT"};
        QTest::newRow("media name in capitals") << "CLIP.MP4" << clip << QStringList{"clip.srt", "Clip.ass"};
        QTest::newRow("media extension inside the name")
            << "clip.mkv" << clip << QStringList{"clip.mkv.srt", "clip.srt", "clip.mkv.en.ass"};
        QTest::newRow("a language") << "clip.mp4" << clip << QStringList{"clip.en.srt"};
        QTest::newRow("languages and none")
            << "clip.mp4" << clip << QStringList{"clip.zh.srt", "clip.en.srt", "clip.srt"};
        QTest::newRow("six subtitles at once")
            << "clip.mp4" << clip
            << QStringList{"clip.srt", "clip.ass", "clip.vtt", "clip.en.srt", "clip.zh.ass", "clip.ja.vtt"};
        QTest::newRow("languages in brackets")
            << "clip.mp4" << clip << QStringList{"clip(eng).srt", "clip[ja].ass", "clip.srt"};
        QTest::newRow("names that carry no language")
            << "clip.mp4" << clip
            << QStringList{"clip.english.srt", "clip.x.en.srt", "clipper.srt", "clip.e.srt"};
        QTest::newRow("another film's subtitles")
            << "clip.mp4" << clip << QStringList{"other.srt", "other.en.srt"};
        QTest::newRow("kinds mpv does not take") << "clip.mp4" << clip << QStringList{"clip.txt", "clip.nfo"};
        QTest::newRow("text subtitle named .sub") << "clip.mp4" << clip << QStringList{"clip.sub"};
        QTest::newRow("VobSub index and its pictures")
            << "clip.mp4" << clip << QStringList{"clip.idx", "clip.sub"};
        QTest::newRow("VobSub index alone") << "clip.mp4" << clip << QStringList{"clip.idx"};
        QTest::newRow("DVD rip folder")
            << "clip.mp4" << clip
            << QStringList{"clip.srt", "clip.ass", "clip.vtt", "clip.en.srt", "clip.idx"};
        QTest::newRow("blanks around the name") << "clip.mp4" << clip << QStringList{" clip .srt"};
        QTest::newRow("Chinese names")
            << "电影.mp4" << clip << QStringList{"电影.srt", "电影.zh.srt", "电影.简体.srt"};
        QTest::newRow("Chinese media, subtitle with a language")
            << "电影 第一集.mp4" << clip << QStringList{"电影 第一集.en.ass"};
        QTest::newRow("subtitle through a link") << "clip.mp4" << clip << QStringList{"clip.srt=>real.srt"};
        QTest::newRow("link to nothing") << "clip.mp4" << clip << QStringList{"clip.srt=>", "clip.en.srt"};
        QTest::newRow("media through a link")
            << "clip.mp4=>" << clip << QStringList{"clip.srt", "clip.zh.srt"};
        QTest::newRow("own subtitles and files beside")
            << "film.mkv"
            << "film with subtitles" << QStringList{"film.srt", "film.en.srt"};
        QTest::newRow("own subtitles alone") << "film.mkv"
                                             << "film with subtitles" << QStringList{};
        QTest::newRow("nothing beside") << "clip.mp4" << clip << QStringList{};
        QTest::newRow("lyrics beside a song") << "song.mp3" << song << QStringList{"song.lrc", "song.en.lrc"};
        // Covers beside a song.
        QTest::newRow("cover named like the song") << "song.mp3" << song << QStringList{"song.jpg"};
        QTest::newRow("usual cover name") << "song.mp3" << song << QStringList{"cover.jpg"};
        QTest::newRow("covers' order")
            << "song.mp3" << song
            << QStringList{"thumb.jpg", "Folder.jpg", "cover.png", "AlbumArt.jpg", "front.jpg"};
        QTest::newRow("covers' order with the song's name")
            << "song.mp3" << song
            << QStringList{"cover.JPG", "song.png", "Song.webp", "front.gif", "cover.webp", "other.jpg"};
        QTest::newRow("rarer cover names")
            << "song.mp3" << song
            << QStringList{".folder.png", "front.bmp", "cover.gif", "AlbumArtSmall.jpg"};
        QTest::newRow("a song's own cover kept") << "own.mp3"
                                                 << "song with a cover" << QStringList{"own.jpg"};
        QTest::newRow("own cover and usual names")
            << "own.mp3"
            << "song with a cover" << QStringList{"cover.jpg", "Folder.png"};
        QTest::newRow("m4a with its own cover") << "own.m4a"
                                                << "m4a with a cover" << QStringList{"cover.jpg"};
        QTest::newRow("pictures beside a clip") << "clip.mp4" << clip << QStringList{"clip.jpg", "cover.jpg"};
        QTest::newRow("lyrics and covers")
            << "song.mp3" << song << QStringList{"cover.jpg", "song.lrc", "song.jpg"};
        QTest::newRow("Chinese song") << "歌.mp3" << song << QStringList{"歌.jpg", "cover.jpg"};
        QTest::newRow("cover through a link") << "song.mp3" << song << QStringList{"cover.jpg=>art.jpg"};
        QTest::newRow("clip with subtitles and pictures")
            << "clip.mp4" << clip << QStringList{"clip.srt", "cover.jpg", "clip.png"};
    }

    void asMpvLoadsThem()
    {
        QFETCH(QString, media);
        QFETCH(QString, content);
        QFETCH(QStringList, beside);
        const QString root = enginetest::freshDir(QStringLiteral("reference/") + QTest::currentDataTag());
        const QString dir = root + QStringLiteral("/folder");
        QDir().mkpath(dir);
        const bool mediaLink = media.endsWith(QLatin1String("=>"));
        const QString mediaName = mediaLink ? media.chopped(2) : media;
        const QString mediaPath = dir + QLatin1Char('/') + mediaName;
        if (mediaLink) {
            const QString real = root + QStringLiteral("/elsewhere/real.") + QFileInfo(mediaName).suffix();
            QDir().mkpath(QFileInfo(real).absolutePath());
            QVERIFY(QFile::copy(fixtureOf(content), real));
            QVERIFY(QFile::link(real, mediaPath));
        } else {
            QVERIFY(QFile::copy(fixtureOf(content), mediaPath));
        }
        for (const QString &entry : beside)
            QVERIFY2(makeEntry(dir, entry), qPrintable(entry));

        QString error;
        const QStringList expected = mpvAlone(mediaPath, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        MpvEngine engine;
        // A remembered subtitle the file lacks: mpv's own choice stands.
        QVERIFY(engine.setSubtitleTrackId(99));
        QVERIFY(engine.playFile(QUrl::fromLocalFile(mediaPath)));
        const auto got = [&engine] {
            return rowsOf(engine.currentMediaInfo().value(QStringLiteral("trackList")).toList());
        };
        tvxtest::waitUntil([&] { return got() == expected; }, enginetest::kHangMs);
        QCOMPARE(got(), expected);
    }
};

QTEST_GUILESS_MAIN(TestBesideReference)
#include "tst_besidereference.moc"
