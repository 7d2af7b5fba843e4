// The name rules of the files mpv would load beside the chosen one, without the disk.
#include "player/MpvBesideFiles.h"

#include <QtTest>

#include <clocale>

class TestBesideFiles : public QObject
{
    Q_OBJECT

private slots:
    // mpv orders names of the same standing by the locale's collation; the table is written for C's.
    void initTestCase() { std::setlocale(LC_COLLATE, "C"); }

    void pick_data()
    {
        QTest::addColumn<QString>("media");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("picked"); // name, then "/lang" when one is given, "*" for a picture
        QTest::newRow("same name, any case, blanks trimmed")
            << "Clip.mp4" << QStringList{"clip.srt", "CLIP.ASS", " clip .vtt", "clipper.srt", "a.srt"}
            << QStringList{" clip .vtt", "CLIP.ASS", "clip.srt"};
        QTest::newRow("languages after the name")
            << "clip.mp4" << QStringList{"clip.en.srt", "clip(eng).srt", "clip[ja].ass", "clip.english.srt",
                                         "clip.e.srt",  "clip.x.en.srt", "clip.srt"}
            << QStringList{"clip.srt", "clip(eng).srt/eng", "clip.en.srt/en", "clip[ja].ass/ja"};
        QTest::newRow("kinds mpv does not take by itself")
            << "clip.mp4" << QStringList{"clip.txt", "clip.mka", "clip.mp3", "clip.mp4", "clip"}
            << QStringList{};
        QTest::newRow("VobSub pictures left to their index")
            << "film.mkv" << QStringList{"film.sub", "film.idx", "other.sub"} << QStringList{"film.idx"};
        QTest::newRow("a VobSub file alone")
            << "film.mkv" << QStringList{"film.sub"} << QStringList{"film.sub"};
        QTest::newRow("pictures: the same name first, then the usual cover names")
            << "song.mp3" << QStringList{"thumb.jpg", "cover.JPG",  "AlbumArt.jpg", "song.png", "Song.webp",
                                         "front.gif", "cover.webp", "other.jpg",    "song.tiff"}
            << QStringList{"Song.webp*", "song.png*",  "AlbumArt.jpg*",
                           "cover.JPG*", "thumb.jpg*", "front.gif*"};
        QTest::newRow("subtitles and pictures together")
            << "song.mp3" << QStringList{"cover.jpg", "song.lrc", "song.jpg"}
            << QStringList{"song.jpg*", "song.lrc", "cover.jpg*"};
    }

    void pick()
    {
        QFETCH(QString, media);
        QFETCH(QStringList, names);
        QFETCH(QStringList, picked);
        QStringList got;
        for (const mpvbeside::File &file : mpvbeside::pick(QStringLiteral("/m/") + media, names)) {
            QVERIFY(file.path.startsWith(QLatin1String("/m/")));
            got << file.path.mid(3) + (file.lang.isEmpty() ? QString() : QLatin1Char('/') + file.lang) +
                       (file.picture ? QStringLiteral("*") : QString());
        }
        QCOMPARE(got, picked);
    }
};

QTEST_GUILESS_MAIN(TestBesideFiles)
#include "tst_besidefiles.moc"
