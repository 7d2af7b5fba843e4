// "playlist.ini" written and read without QSettings, held against QSettings itself: the bytes it
// writes for a list, and what it reads from any text it does not decline.
#include "SettingsText.h"
#include "TestSupport.h"
#include "player/PlaylistFile.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Texts at the corners of QSettings' escapes.
const QStringList kAwkwardTexts{
    QString(),
    QStringLiteral("plain"),
    QStringLiteral("第1集 中文.mp4"),
    QStringLiteral(" leading and trailing "),
    QStringLiteral("a;b,c=d"),
    QStringLiteral("\"quoted\" and \\back\\slash\\"),
    QStringLiteral("@starts with at"),
    QStringLiteral("@@two"),
    QStringLiteral("@Variant(not really)"),
    QStringLiteral("@String(x)"),
    QString::fromUtf16(u"nul\u0000inside"),
    QString::fromUtf16(u"\u0001\u001f\u007f\u0080\u00ff tabs\tand\r\nlines\a\b\f\v"),
    QString::fromUtf16(u"\u4e2da1f after an escape, \u00e9e and \u00e9F"),
    QString::fromUtf16(u"\U0001F3AC emoji and a lone surrogate ") + QChar(0xd800) + QStringLiteral("x"),
    QStringLiteral("%percent% #hash [bracket] ?question 'apostrophe'"),
    QStringLiteral("ends with space "),
    QStringLiteral("\ttab first"),
    QStringLiteral("x\\"),
};

// Puts the text into title, meta and source path. The tag alternates by index: odd is AUDIO, even
// is VIDEO. For example, entry(3, "plain") gives the source path "/media/3/plain.mp4".
PlaylistEntry entry(int i, const QString &text)
{
    PlaylistEntry e;
    e.title = text;
    e.meta = text + QStringLiteral(".mp4");
    e.tag = i % 2 ? QStringLiteral("AUDIO") : QStringLiteral("VIDEO");
    e.sourcePath = QStringLiteral("/media/%1/").arg(i) + text + QStringLiteral(".mp4");
    return e;
}

// Cycles through kAwkwardTexts, so long lists repeat each text. The index in the path keeps every
// source path distinct.
QVector<PlaylistEntry> entries(int count)
{
    QVector<PlaylistEntry> list;
    for (int i = 0; i < count; ++i)
        list << entry(i, kAwkwardTexts.at(i % kAwkwardTexts.size()));
    return list;
}

// The list's group as QSettings reads the file.
PlaylistFileContents settingsRead(const QByteArray &text)
{
    // The directory and its file are removed when this returns. readWithSettings' return value is
    // not used, only what it filled in.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("playlist.ini"));
    tvxtest::writeFile(path, text);
    PlaylistFileContents contents;
    playlistfile::readWithSettings(path, &contents);
    return contents;
}

// Size, mode and explicit flag are compared both as text and for validity, so a missing key and an
// empty value count as different.
void compareContents(const PlaylistFileContents &ours, const PlaylistFileContents &theirs)
{
    QCOMPARE(ours.entries.size(), theirs.entries.size());
    for (int i = 0; i < ours.entries.size(); ++i) {
        const auto &a = ours.entries.at(i);
        const auto &b = theirs.entries.at(i);
        QCOMPARE(a.group, b.group);
        QCOMPARE(a.number, b.number);
        QCOMPARE(a.entry.title, b.entry.title);
        QCOMPARE(a.entry.meta, b.entry.meta);
        QCOMPARE(a.entry.tag, b.entry.tag);
        QCOMPARE(a.entry.sourcePath, b.entry.sourcePath);
    }
    QCOMPARE(ours.size.toString(), theirs.size.toString());
    QCOMPARE(ours.size.isValid(), theirs.size.isValid());
    QCOMPARE(ours.mode.toString(), theirs.mode.toString());
    QCOMPARE(ours.mode.isValid(), theirs.mode.isValid());
    QCOMPARE(ours.modeExplicit.toString(), theirs.modeExplicit.toString());
    QCOMPARE(ours.modeExplicit.isValid(), theirs.modeExplicit.isValid());
}

} // namespace

class PlaylistFileTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tvxtest::initTestProcess(); }

    void writesWhatQSettingsWrites_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("modeExplicit");
        QTest::newRow("empty list") << 0 << 1 << false;
        QTest::newRow("one entry") << 1 << 0 << true;
        // Uses every awkward text once, each in all three text fields.
        QTest::newRow("every awkward text") << kAwkwardTexts.size() << 4 << true;
        // QSettings sorts keys as text: entry 10 comes before entry 2.
        QTest::newRow("numbers past 9") << 23 << 2 << false;
        QTest::newRow("numbers past 99 and 999") << 1234 << 3 << true;
    }
    void writesWhatQSettingsWrites()
    {
        QFETCH(int, count);
        QFETCH(int, mode);
        QFETCH(bool, modeExplicit);
        const QVector<PlaylistEntry> list = entries(count);
        // The empty fourth argument means the file holds no groups other than the list's. The
        // bytes must then equal what QSettings writes for the same list.
        const QByteArray ours = playlistfile::text(list, mode, modeExplicit, QByteArray());
        QCOMPARE(ours, tvxtest::settingsPlaylistText(list, mode, modeExplicit));
        // The same when QSettings rewrites a list it wrote before, as every save did.
        QCOMPARE(ours, tvxtest::settingsPlaylistText(list, mode, modeExplicit,
                                                     tvxtest::settingsPlaylistText(entries(30), 1, false)));

        // And it reads back whole, without QSettings, as QSettings reads it.
        PlaylistFileContents contents;
        QVERIFY(playlistfile::read(ours, &contents));
        compareContents(contents, settingsRead(ours));
        QCOMPARE(contents.entries.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(contents.entries.at(i).entry.sourcePath, list.at(i).sourcePath);
    }

    // Rows give raw file text and whether read must decline it. An accepted text must read exactly
    // as QSettings reads it, while declined texts are left for QSettings to read.
    void readsAsQSettingsReads_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("declined");
        const QByteArray entry = "items\\1\\source_path=/m/a.mp4\n";
        QTest::newRow("comments, blanks and CR LF")
            << QByteArray(
                   "; note\r\n[playlist]\r\n  items\\1\\source_path = /m/a.mp4  \r\n;x\r\nitems\\size=1\r\n")
            << false;
        QTest::newRow("quotes keep blanks and separators")
            << QByteArray("[playlist]\nitems\\1\\title=\" a;b,c \"\nitems\\1\\meta=x\"y\"z  \n") << false;
        QTest::newRow("escapes QSettings never writes")
            << QByteArray("[playlist]\nitems\\1\\title=\\x\\q\\101\\x4e2dz\\\n continued \\?\n") << false;
        QTest::newRow("a line continued inside quotes")
            << QByteArray("[playlist]\nitems\\1\\title=\"one\ntwo\"\nitems\\1\\meta=m\n") << false;
        QTest::newRow("Latin-1 bytes") << QByteArray("[playlist]\nitems\\1\\title=caf\xe9\n") << false;
        QTest::newRow("UTF-8 with a byte order mark")
            << QByteArray("\xef\xbb\xbf[playlist]\nitems\\1\\title=caf\xc3\xa9 \xe4\xb8\xad\n") << false;
        // The later value replaces the earlier one, as with QSettings.
        QTest::newRow("the later of two equal keys wins")
            << QByteArray("[playlist]\nitems\\1\\title=first\nitems\\1\\title=second\n") << false;
        QTest::newRow("escaped key names")
            << QByteArray("[playlist]\nitems%5C2\\title=x\n%69tems\\3\\meta=y\n") << false;
        // QSettings itself finds only some of these, depending on what it was asked first.
        QTest::newRow("the group spelt from another section is QSettings' to read")
            << QByteArray("[General]\nplaylist\\items\\4\\title=root\n[playlist\\items]\n5\\meta=nested\n")
            << true;
        QTest::newRow("another case is another group")
            << QByteArray("[Playlist]\n" + entry + "[%70laylist]\n" + entry) << false;
        QTest::newRow("odd numbers") << QByteArray(
                                            "[playlist]\nitems\\01\\title=a\nitems\\1\\title=b\nitems\\+2\\"
                                            "title=c\nitems\\x\\title=d\nitems\\\\title=e\n")
                                     << false;
        QTest::newRow("mode and flag as written by hand")
            << QByteArray("[playlist]\nplayback_mode= 3 \nplayback_mode_explicit=TRUE\nitems\\size=-1\n")
            << false;
        QTest::newRow("a header without its bracket, keys on header lines")
            << QByteArray("[playlist\nitems\\1\\title=a\n[playlist]items\\2\\title=b\n") << false;
        QTest::newRow("@ forms") << QByteArray(
                                        "[playlist]\nitems\\1\\title=@@x\nitems\\1\\meta=@String(a\\0b)\n"
                                        "items\\1\\tag=@plain\n")
                                 << false;
        QTest::newRow("a slash splits groups as a backslash does")
            << QByteArray("[playlist]\nitems\\5/x=a\nitems/6\\title=b\nitems\\7\\title/x=c\n"
                          "items\\1/\\x\\source_path=d\nitems\\\\8\\title=e\nitems\\9\\\\title=f\n")
            << false;
        // read must decline here, because QSettings does not show the list's group when a
        // subsection of it comes first.
        QTest::newRow("a section under the list's hides it from QSettings")
            << QByteArray("[playlist/a]\n[playlist]\n" + entry) << true;
        QTest::newRow("a section under the list's, named with a zero byte")
            << QByteArray("[playlist/\0]\n", 13) + "[playlist]\n" + entry << true;
        QTest::newRow("a section beside the list's is not under it")
            << QByteArray("[playlists]\nk=v\n[playlist]\n" + entry) << false;
        QTest::newRow("indented lines after a comment")
            << QByteArray("; note\n  [playlist]\n;x\n\titems\\1\\meta=a\nk=v ;c\n  items\\2\\meta=b\n")
            << false;
        // QSettings reads an unquoted value with a comma as a list of strings, so read declines
        // the whole file.
        QTest::newRow("a list is QSettings' to read")
            << QByteArray("[playlist]\nitems\\1\\title=a, b\n") << true;
        QTest::newRow("a typed value is QSettings' to read")
            << QByteArray("[playlist]\nitems\\1\\title=@ByteArray(x)\n") << true;
    }
    void readsAsQSettingsReads()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, declined);
        PlaylistFileContents ours;
        // Declining is part of the expected result, so a reader that accepts too much fails here
        // as well.
        QCOMPARE(!playlistfile::read(text, &ours), declined);
        if (!declined)
            compareContents(ours, settingsRead(text));
    }

    // Groups the list does not own stay in the file, read back by QSettings as they were.
    void keepsWhatIsNotTheLists()
    {
        // Besides the list, the text holds keys at the top, in two other groups and a stale key
        // inside the list's group.
        const QByteArray text = "top=1\n[other]\nkey=\"a, b\"\nlist=x, y\n[playlist]\nitems\\1\\title=t\n"
                                "stale=gone\n[zeta]\nz=@@at\n";
        PlaylistFileContents contents;
        QVERIFY(playlistfile::read(text, &contents));
        // The list is replaced by one entry, and the groups kept in contents.foreign are written
        // back alongside it.
        const QByteArray rewritten =
            playlistfile::text({entry(0, QStringLiteral("new"))}, 2, true, contents.foreign);

        QTemporaryDir dir;
        const QString before = tvxtest::writeFile(dir.filePath(QStringLiteral("before.ini")), text);
        const QString after = tvxtest::writeFile(dir.filePath(QStringLiteral("after.ini")), rewritten);
        QSettings was(before, QSettings::IniFormat);
        QSettings now(after, QSettings::IniFormat);
        // Each key outside the list's group reads the same through QSettings before and after,
        // including a list value and an "@@" value.
        for (const QString &key : {QStringLiteral("top"), QStringLiteral("other/key"),
                                   QStringLiteral("other/list"), QStringLiteral("zeta/z")})
            QCOMPARE(now.value(key), was.value(key));
        // The list's group is written whole from the new entries, so keys it used to hold are
        // dropped.
        QVERIFY(!now.contains(QStringLiteral("playlist/stale")));
        QCOMPARE(now.value(QStringLiteral("playlist/items/1/title")).toString(), QStringLiteral("new"));
        QCOMPARE(now.value(QStringLiteral("playlist/playback_mode")).toInt(), 2);
    }
};

QTEST_GUILESS_MAIN(PlaylistFileTest)
#include "tst_playlistfile.moc"
