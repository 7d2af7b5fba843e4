// Every output the toolbox names after its source (OutputCases.h) against a file system with
// rules of its own for names (the preload shim's TVX_SHIM_NAME_*, in this process and in its
// ffmpeg children): a character it refuses (vfat and exFAT refuse ':'), a name longer than it
// takes (143 bytes on an encrypted home), and a name that fits while the temporary name beside
// it, longer by its marker and id, would not. A refused name is told by its true cause in the
// user's language, its path once and none of ffmpeg's own words; a name that fits is saved.
#include "OutputCases.h"
#include "TestSupport.h"
#include "i18n/I18n.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// An encrypted home's limit.
constexpr int kShortLimit = 143;
// The source's base name when the test learns how a case builds its names from it: a case that
// changes or shortens it (a job's working file) names nothing of the user's.
const QString kProbeBase = QStringLiteral("tvx:base_") + QString(60, QLatin1Char('b'));

enum class Rule { RefusedCharacter, NameTooLong, TemporaryTooLong };

struct RuleRow
{
    Rule rule;
    const char *name;
};

const RuleRow kRules[] = {
    {Rule::RefusedCharacter, "':' refused (vfat, exFAT)"},
    {Rule::NameTooLong, "name longer than the file system takes"},
    {Rule::TemporaryTooLong, "name fits, its temporary name would not"},
};

outputcases::OutputCase caseNamed(const QString &name)
{
    for (const outputcases::OutputCase &c : outputcases::outputCases()) {
        if (c.name == name)
            return c;
    }
    return {};
}

// source copied to folder under base, its suffix kept.
QString sourceNamed(const QString &source, const QString &folder, const QString &base)
{
    const QString copy = folder + QLatin1Char('/') + base + QLatin1Char('.') + QFileInfo(source).suffix();
    QFile::remove(copy);
    return QFile::copy(source, copy) ? copy : QString();
}

QStringList allEntries(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    return names;
}

// The file system of folder takes names up to limit bytes and refuses the characters refused in
// a new name, in this process and in the children it starts, while this lives.
class NameRules
{
public:
    NameRules(const QString &folder, int limit, const QByteArray &refused)
    {
        qputenv("LD_PRELOAD", TVX_PRELOAD_SHIM);
        qputenv("TVX_SHIM_NAME_DIR", QFile::encodeName(QFileInfo(folder).absoluteFilePath()));
        qputenv("TVX_SHIM_NAME_MAX", QByteArray::number(limit));
        qputenv("TVX_SHIM_NAME_REFUSED", refused);
    }
    ~NameRules()
    {
        qunsetenv("LD_PRELOAD");
        qunsetenv("TVX_SHIM_NAME_DIR");
        qunsetenv("TVX_SHIM_NAME_MAX");
        qunsetenv("TVX_SHIM_NAME_REFUSED");
    }
    NameRules(const NameRules &) = delete;
    NameRules &operator=(const NameRules &) = delete;
};

// The first sync or rename of a file in folder, in this process or its children, is noted in a
// log while this lives: the shim holds it while a flag file exists, and the flag goes as it is
// noted, letting it and every later one go.
class SyncsNoted
{
public:
    SyncsNoted(const QString &folder, const QString &scratch)
        : m_flag(tvxtest::writeFile(scratch + QStringLiteral("/hold"), "hold")),
          m_log(scratch + QStringLiteral("/held.log"))
    {
        qputenv("TVX_SHIM_HOLD_DIR", QFile::encodeName(QFileInfo(folder).absoluteFilePath()));
        qputenv("TVX_SHIM_HOLD_WHILE", QFile::encodeName(m_flag));
        qputenv("TVX_SHIM_HELD_LOG", QFile::encodeName(m_log));
        m_release = std::thread([this] {
            while (!m_done && !QFileInfo::exists(m_log))
                QThread::msleep(5);
            QFile::remove(m_flag);
        });
    }
    ~SyncsNoted()
    {
        m_done = true;
        m_release.join();
        qunsetenv("TVX_SHIM_HOLD_DIR");
        qunsetenv("TVX_SHIM_HOLD_WHILE");
        qunsetenv("TVX_SHIM_HELD_LOG");
    }
    SyncsNoted(const SyncsNoted &) = delete;
    SyncsNoted &operator=(const SyncsNoted &) = delete;

    // The sync (not a rename) noted in scratch's log, if any.
    static QStringList fsyncs(const QString &scratch)
    {
        QFile file(scratch + QStringLiteral("/held.log"));
        QStringList lines;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.contains(" fsync ") || line.contains(" fdatasync "))
                    lines << QString::fromUtf8(line);
            }
        }
        return lines;
    }

private:
    const QString m_flag;
    const QString m_log;
    std::atomic<bool> m_done{false};
    std::thread m_release;
};

} // namespace

class OutputNameLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(outputcases::initOutputCases()); }

    void cleanup() { QVERIFY(tvxtest::childRecordsReleased()); }

    void namesTheFileSystemRefuses_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("rule");
        for (const outputcases::OutputCase &c : outputcases::outputCases()) {
            // The exports of images keep the queue's names or a fixed one.
            if (!c.readsVideo)
                continue;
            for (const RuleRow &r : kRules)
                QTest::newRow(qPrintable(c.name + QStringLiteral(": ") + QLatin1String(r.name)))
                    << c.name << int(r.rule);
        }
    }

    void namesTheFileSystemRefuses()
    {
        QFETCH(QString, output);
        QFETCH(int, rule);
        const outputcases::OutputCase c = caseNamed(output);
        QVERIFY(c.run);
        const QString fixture = c.makeSource();
        QVERIFY(!fixture.isEmpty());
        const QString tag = QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_");
        const QString sources = tvxtest::freshScratchDir(QStringLiteral("namelimits/sources/") + tag);

        // How the case builds its names from its source's: the bytes its longest name adds.
        const QString plain = tvxtest::freshScratchDir(QStringLiteral("namelimits/plain/") + tag);
        const QString probeSource = sourceNamed(fixture, sources, kProbeBase);
        QVERIFY(!probeSource.isEmpty());
        const outputcases::Told healthy = c.run({probeSource, plain});
        QVERIFY2(healthy.saved, qPrintable(healthy.text));
        int added = 0;
        for (const QString &file : healthy.files) {
            const QString name = QFileInfo(file).fileName();
            if (!name.contains(kProbeBase))
                QSKIP("named without its source's whole name");
            added = qMax(added, int(QFile::encodeName(name).size()) - int(kProbeBase.size()));
        }

        QString base;
        QString causeKey;
        switch (Rule(rule)) {
        case Rule::RefusedCharacter:
            base = QStringLiteral("clip:one");
            causeKey = QStringLiteral("tool.common.cause.name_refused");
            break;
        case Rule::NameTooLong:
            base = QString(kShortLimit - added + 8, QLatin1Char('n'));
            causeKey = QStringLiteral("tool.common.cause.name_too_long");
            break;
        case Rule::TemporaryTooLong:
            // The longest name exactly as long as the file system takes.
            base = QString(kShortLimit - added, QLatin1Char('f'));
            break;
        }
        const QString source = sourceNamed(fixture, sources, base);
        QVERIFY(!source.isEmpty());
        const QString folder = tvxtest::freshScratchDir(QStringLiteral("namelimits/row/") + tag);
        // A name too long is told by the limit alone, without a file of the program's own made
        // and synced in the folder to ask it: the shim notes each sync there (and lets it go).
        const QString syncs = tvxtest::freshScratchDir(QStringLiteral("namelimits/syncs/") + tag);
        outputcases::Told told;
        {
            const NameRules rules(folder, kShortLimit, QByteArrayLiteral(":"));
            const SyncsNoted noted(folder, syncs);
            told = c.run({source, folder});
        }
        const QStringList left = allEntries(folder);
        const QString said =
            QStringLiteral("told: saved=%1 \"%2\" files: %3; in the folder: %4")
                .arg(told.saved)
                .arg(told.text, told.files.join(QLatin1Char(' ')), left.join(QLatin1Char(' ')));

        if (causeKey.isEmpty()) {
            QVERIFY2(told.saved, qPrintable(said));
            QCOMPARE(told.files.size(), healthy.files.size());
            for (const QString &file : told.files) {
                QVERIFY2(QFileInfo(file).fileName().contains(base), qPrintable(said));
                QVERIFY2(QFile::encodeName(QFileInfo(file).fileName()).size() <= kShortLimit,
                         qPrintable(said));
                QVERIFY2(c.whole(file, {source, folder}), qPrintable(file + " is not whole; " + said));
            }
            for (const QString &entry : left)
                QVERIFY2(!outputcases::isTemporaryName(QFileInfo(entry).fileName()), qPrintable(said));
            return;
        }
        QVERIFY2(!told.saved, qPrintable(said));
        if (Rule(rule) == Rule::NameTooLong)
            QVERIFY2(SyncsNoted::fsyncs(syncs).isEmpty(),
                     qPrintable(SyncsNoted::fsyncs(syncs).join(QLatin1Char(' ')) + "; " + said));
        // The true cause, in the user's words ...
        QVERIFY2(told.text.contains(i18n::t(causeKey)), qPrintable(said));
        // ... and nothing that only ffmpeg's or the system's reader knows.
        for (const char *raw : {"Invalid argument", "File name too long", "@ 0x", "__tvx_tmp__"})
            QVERIFY2(!told.text.contains(QLatin1String(raw)), qPrintable(said));
        QVERIFY2(told.text.count(QDir::toNativeSeparators(folder)) <= 1, qPrintable(said));
        // Nothing was made, and nothing of the program's own is left.
        for (const QString &entry : left) {
            QVERIFY2(!outputcases::isTemporaryName(QFileInfo(entry).fileName()), qPrintable(said));
            QVERIFY2(QFileInfo(folder + QLatin1Char('/') + entry).isDir(), qPrintable(said));
        }
    }
};

QTEST_GUILESS_MAIN(OutputNameLimitsTest)
#include "tst_outputnamelimits.moc"
