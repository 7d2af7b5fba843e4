// Format predicates, the lists in their order and the dialog patterns.
#include "media/MediaFormats.h"

#include <QtTest>

class MediaFormatsTest : public QObject
{
    Q_OBJECT
private slots:
    // The playable column is checked against both the playable and transcode-input predicates,
    // which must agree for every row.
    void predicates_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("playable");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("subtitle");
        QTest::addColumn<bool>("videoTool");
        QTest::addColumn<bool>("claimedType"); // a desktop may hand it over as the program's type
        // Suffixes match regardless of case.
        QTest::newRow("upper-case MKV") << "/m/A.MKV" << true << true << false << true << true;
        QTest::newRow("FLAC audio") << "song.FLAC" << true << false << false << false << true;
        // Only the text after the last dot counts: "tar" is ignored.
        QTest::newRow("last suffix decides") << "a.tar.mp4" << true << true << false << true << true;
        // ".part" is the last suffix, so a partial download matches nothing, even though "mp4"
        // comes before it.
        QTest::newRow("partial download") << "a.mp4.part" << false << false << false << false << false;
        QTest::newRow("no dot") << "/m/movie" << false << false << false << false << false;
        QTest::newRow("empty") << "" << false << false << false << false << false;
        // A path ending in a slash has no file name and therefore no suffix.
        QTest::newRow("folder") << "/m/videos.mp4/" << false << false << false << false << false;
        QTest::newRow("SRT subtitle") << "x.SRT" << false << false << true << false << false;
        QTest::newRow("ogv video") << "x.ogv" << true << true << false << true << true;
        // Playable but not video, so the video tools do not take it either.
        QTest::newRow("ogg audio only") << "x.ogg" << true << false << false << false << true;
        // "ts" is accepted as video even though the same suffix is used for other kinds of file.
        QTest::newRow("transport stream or translation source")
            << "x.ts" << true << true << false << true << true;
        // Names outside the lists: some carry a claimed type (or a subtype of one), some do not.
        QTest::newRow("Ogg audio, oga") << "x.oga" << false << false << false << false << true;
        QTest::newRow("Opus audio") << "x.opus" << false << false << false << false << true;
        QTest::newRow("DivX video") << "x.divx" << false << false << false << false << true;
        QTest::newRow("Blu-ray playlist") << "00000.mpls" << false << false << false << false << true;
        QTest::newRow("Blu-ray index") << "/disc/BDMV/index.bdmv" << false << false << false << false << true;
        QTest::newRow("Windows Media audio, a kind of ASF")
            << "x.wma" << false << false << false << false << true;
        // Absent from the lists and without a claimed type, even though the case does not matter
        // for matching.
        QTest::newRow("upper-case AIFF") << "x.AIFF" << false << false << false << false << false;
        QTest::newRow("Matroska audio") << "x.mka" << false << false << false << false << false;
        // A subtitle suffix only counts as subtitle, never as playable or video.
        QTest::newRow("ASS subtitle never playable") << "x.ass" << false << false << true << false << false;
        // No file has such a name; it comes only from a damaged list or a forged hand-off.
        QTest::newRow("a zero character in the name")
            << QStringLiteral("clremsety0C%1\u00e0`%1%1.O").arg(QChar(0)) << false << false << false << false
            << false;
    }
    void predicates()
    {
        QFETCH(QString, path);
        QFETCH(bool, playable);
        QFETCH(bool, video);
        QFETCH(bool, subtitle);
        QFETCH(bool, videoTool);
        QFETCH(bool, claimedType);
        QCOMPARE(media::isSupportedPlayablePath(path), playable);
        QCOMPARE(media::isSupportedTranscodeInputPath(path), playable);
        QCOMPARE(media::isVideoPath(path), video);
        QCOMPARE(media::isSupportedSubtitlePath(path), subtitle);
        // In every row, the video-tool answer equals the video answer.
        QCOMPARE(media::isSupportedVideoToolInputPath(path), videoTool);
        QCOMPARE(media::hasClaimedMimeType(path), claimedType);
    }

    void listsAndPatterns()
    {
        // 27 = 21 video suffixes + 6 audio suffixes, as in listsInTheirOrder.
        QCOMPARE(media::playableExtensions().size(), 27);
        QCOMPARE(media::playableExtensions().first(), QStringLiteral("mp4"));
        QCOMPARE(media::playableExtensions().last(), QStringLiteral("ogg"));
        QCOMPARE(media::defaultAssociationExtensions(), media::playableExtensions());
        QCOMPARE(media::videoCompressOutputFormats().first(), QStringLiteral("Source"));
        // Every output format name across the three lists is already written in upper case.
        for (const QString &f : media::formatConvertOutputFormats() + media::imageExportOutputFormats() +
                                    media::videoToTextOutputFormats())
            QCOMPARE(f, f.toUpper());
        QCOMPARE(media::subtitleWildcardPattern(), QStringLiteral("*.ass *.ssa *.srt *.sub *.vtt"));
        // One pattern per playable suffix, separated by single spaces; the 21 are the video
        // suffixes only.
        QCOMPARE(media::playableWildcardPattern().split(QLatin1Char(' ')).size(), 27);
        QCOMPARE(media::videoToolInputWildcardPattern().split(QLatin1Char(' ')).size(), 21);
        // Because the join leaves no trailing space, splitting on spaces yields no extra empty
        // entry.
        QVERIFY(!media::playableWildcardPattern().endsWith(QLatin1Char(' ')));
        QVERIFY(media::playableWildcardPattern().startsWith(QStringLiteral("*.mp4 *.mkv")));
    }

    // Every list whole, in its order: the order is that of the dialogs' patterns, of the
    // registration and of the tools' choices.
    void listsInTheirOrder()
    {
        // 21 video suffixes; the video-tool list and its pattern use exactly these.
        const QStringList video{"mp4",  "mkv", "avi", "mov", "wmv", "flv", "webm", "m4v", "mpg", "mpeg", "ts",
                                "m2ts", "mts", "3gp", "3g2", "ogv", "asf", "vob",  "f4v", "rm",  "rmvb"};
        const QStringList audio{"mp3", "flac", "wav", "m4a", "aac", "ogg"};
        QCOMPARE(media::videoExtensions(), video);
        QCOMPARE(media::playableExtensions(), video + audio);
        QCOMPARE(media::transcodeInputExtensions(), video + audio);
        QCOMPARE(media::defaultAssociationExtensions(), video + audio);
        QCOMPARE(media::videoToolInputExtensions(), video);
        QCOMPARE(media::subtitleExtensions(), QStringList({"ass", "ssa", "srt", "sub", "vtt"}));
        QCOMPARE(media::formatConvertOutputFormats(),
                 QStringList({"MP4", "MKV", "MOV", "AVI", "MP3", "WAV", "AAC", "FLAC"}));
        QCOMPARE(media::videoCompressOutputFormats(), QStringList({"Source", "MP4", "MKV"}));
        QCOMPARE(media::imageExportOutputFormats(), QStringList({"PNG", "JPG", "WEBP", "BMP"}));
        QCOMPARE(media::videoToTextOutputFormats(), QStringList({"TXT", "WORD", "SRT"}));
        QStringList patterns;
        for (const QString &ext : video + audio)
            patterns << QStringLiteral("*.") + ext;
        // Expected pattern: "*." before each suffix, in list order, joined by single spaces.
        QCOMPARE(media::playableWildcardPattern(), patterns.join(QLatin1Char(' ')));
        QCOMPARE(media::transcodeInputWildcardPattern(), patterns.join(QLatin1Char(' ')));
        // The video-tool pattern is the first 21 entries, the video part of the playable pattern.
        QCOMPARE(media::videoToolInputWildcardPattern(),
                 patterns.mid(0, video.size()).join(QLatin1Char(' ')));
    }

    // Each playable name carries a claimed type, so the program is offered for every file it
    // opens from a dialog.
    void everyPlayableNameHasAClaimedType()
    {
        // The suffix is used as the failure message, so the row that fails is named.
        for (const QString &ext : media::playableExtensions())
            QVERIFY2(media::hasClaimedMimeType(QStringLiteral("/m/a.") + ext), qPrintable(ext));
    }
};

QTEST_GUILESS_MAIN(MediaFormatsTest)
#include "tst_mediaformats.moc"
