// The next free name of every output the toolbox writes (OutputCases.h), when its name is already
// numbered and is taken while it runs: the names a healthy run gives are taken first, so the run
// chooses a numbered name, and another program takes that one at the last moment, as the output
// is about to be given it (the program's own rename, held here in the test process). The output
// then gets the next number of the same line ("a(1).png" taken gives "a(2).png"), never a number
// on a number ("a(1)(1).png") nor its stamp twice; and neither taken file is touched.
// The files the write check makes in an output's folder to learn why a name or a write failed are
// the program's own names too: each is recorded, and listed for the next start's sweep, while it
// exists (looked at as it is removed, here in the test process), and a run's many probes of one
// folder write the list of leftovers once.
#include "OutputCases.h"
#include "SyncCounter.h"
#include "TestSupport.h"
#include "core/ChildProcesses.h"
#include "core/LeftoverOutputs.h"
#include "tools/common/OutputWriteCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QtTest>

#include <dlfcn.h>
#include <stdio.h>

namespace {

const QByteArray kTaken("taken by another program");

QMutex g_mutex;
QString g_folder; // armed: the first rename into it finds its name taken
QString g_took;   // the name another program took

void takeBeforeRename(const char *to)
{
    const QString path = QFileInfo(QFile::decodeName(to)).absoluteFilePath();
    QMutexLocker lock(&g_mutex);
    if (g_folder.isEmpty() || QFileInfo(path).absolutePath() != g_folder ||
        outputcases::isTemporaryName(QFileInfo(path).fileName()))
        return;
    g_folder.clear();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(kTaken) == kTaken.size())
        g_took = path;
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Armed: the removals of the program's temporary names in g_probeFolder, each with what was
// missing as it went ("|unrecorded", "|unlisted" in g_list).
QString g_probeFolder;
QString g_list;
QStringList g_probes;

bool listed(const QString &folder, const QString &name)
{
    QFile file(g_list);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QJsonValue &value :
         QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("outputs")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString listedName = entry.value(QStringLiteral("name")).toString();
        const bool prefix = entry.value(QStringLiteral("match")).toString() == QLatin1String("prefix");
        if (entry.value(QStringLiteral("folder")).toString() == folder &&
            (prefix ? name.startsWith(listedName) : name == listedName))
            return true;
    }
    return false;
}

void seeRemoval(const char *path)
{
    const QFileInfo info(QFile::decodeName(path));
    QMutexLocker lock(&g_mutex);
    if (g_probeFolder.isEmpty() || info.absolutePath() != g_probeFolder)
        return;
    const QByteArray id = app::temporaryOutputId(QFile::encodeName(info.fileName()), false);
    if (id.isEmpty())
        return;
    QString seen = info.fileName();
    if (!app::temporaryOutputRecordedWithId(id))
        seen += QStringLiteral("|unrecorded");
    if (!listed(g_probeFolder, info.fileName()))
        seen += QStringLiteral("|unlisted");
    g_probes << seen;
}

} // namespace

extern "C" int unlink(const char *path) noexcept
{
    static const auto real = reinterpret_cast<int (*)(const char *)>(dlsym(RTLD_NEXT, "unlink"));
    seeRemoval(path);
    return real(path);
}

// Every rename of this process (Qt's rename is renameat2) passes here first.
extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to,
                         unsigned int flags) noexcept
{
    using Real = int (*)(int, const char *, int, const char *, unsigned int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "renameat2"));
    takeBeforeRename(to);
    return real(fromDir, from, toDir, to, flags);
}

class OutputNamesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(outputcases::initOutputCases()); }

    void cleanup() { QVERIFY(tvxtest::childRecordsReleased()); }

    // A failure whose words name no cause has the folder and the name asked, each by a file of the
    // program's own made there and removed again.
    void writeCheckProbesAreSweepable()
    {
        const QString folder = tvxtest::freshScratchDir(QStringLiteral("names/probes"));
        const QString state = tvxtest::freshScratchDir(QStringLiteral("names/probes-state"));
        {
            QMutexLocker lock(&g_mutex);
            g_probeFolder = QFileInfo(folder).canonicalFilePath();
            g_list = state + QStringLiteral("/temporary_outputs.json");
            g_probes.clear();
        }
        tvxtest::countedSyncs = 0;
        tvxtest::syncsCountedIn = QFile::encodeName(state);
        app::keepLeftoverOutputList(state + QStringLiteral("/temporary_outputs.json"));
        constexpr int kFailures = 5;
        for (int i = 0; i < kFailures; ++i) {
            const QString path = g_probeFolder + QStringLiteral("/clip %1.mp4").arg(i);
            QVERIFY(!tools::outputCreateFailedText({path, path}).isEmpty());
        }
        app::keepLeftoverOutputList(QString());
        QStringList probes;
        int listSyncs = 0;
        {
            QMutexLocker lock(&g_mutex);
            g_probeFolder.clear();
            g_list.clear();
            probes = g_probes;
        }
        tvxtest::syncsCountedIn.clear();
        listSyncs = tvxtest::countedSyncs;
        // The folder's and the name's, for each failure.
        QCOMPARE(probes.size(), 2 * kFailures);
        for (const QString &probe : qAsConst(probes))
            QVERIFY2(!probe.contains(QLatin1Char('|')), qPrintable(probes.join(QStringLiteral(", "))));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QCOMPARE(listSyncs, 1);
    }

    void numberedNameTakenMeanwhile_data()
    {
        QTest::addColumn<QString>("output");
        for (const outputcases::OutputCase &c : outputcases::outputCases())
            QTest::newRow(qPrintable(c.name)) << c.name;
    }

    void numberedNameTakenMeanwhile()
    {
        QFETCH(QString, output);
        outputcases::OutputCase c;
        for (const outputcases::OutputCase &each : outputcases::outputCases()) {
            if (each.name == output)
                c = each;
        }
        QVERIFY(c.run);
        const QString source = c.makeSource();
        QVERIFY(!source.isEmpty());
        const QString tag = QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_");

        const QString healthy = tvxtest::freshScratchDir(QStringLiteral("names/healthy/") + tag);
        const outputcases::Told first = c.run({source, healthy});
        QVERIFY2(first.saved, qPrintable(first.text));

        const QString folder = tvxtest::freshScratchDir(QStringLiteral("names/row/") + tag);
        QStringList pretaken;
        for (const QString &file : first.files) {
            const QString path = folder + QLatin1Char('/') + QFileInfo(file).fileName();
            QVERIFY(tvxtest::writeFile(path, kTaken) == path);
            pretaken << path;
        }
        {
            QMutexLocker lock(&g_mutex);
            g_folder = QFileInfo(folder).absoluteFilePath();
            g_took.clear();
        }
        const outputcases::Told told = c.run({source, folder});
        QString took;
        {
            QMutexLocker lock(&g_mutex);
            g_folder.clear();
            took = g_took;
        }
        const QString said = QStringLiteral("told: saved=%1 \"%2\" files: %3; taken meanwhile: %4")
                                 .arg(told.saved)
                                 .arg(told.text, told.files.join(QLatin1Char(' ')), took);
        QVERIFY2(told.saved, qPrintable(said));
        for (const QString &path : qAsConst(pretaken))
            QVERIFY2(readAll(path) == QString::fromUtf8(kTaken), qPrintable(path + " was touched; " + said));

        if (took.isEmpty()) {
            // Named afresh by each run (a series' batch stamp): nothing of the first run's was in
            // its way, and none of its files takes a name that was taken.
            for (const QString &file : told.files)
                QVERIFY2(!pretaken.contains(file), qPrintable(said));
            QVERIFY2(QFileInfo(told.files.value(0)).fileName() != QFileInfo(first.files.value(0)).fileName(),
                     qPrintable(said));
            return;
        }
        QVERIFY2(readAll(took) == QString::fromUtf8(kTaken), qPrintable(said));
        // The name it had chosen was numbered, as its plain name was taken ...
        const QRegularExpressionMatch numbered =
            QRegularExpression(QStringLiteral("^(.+)\\(1\\)(\\.[^.]+)$")).match(took);
        QVERIFY2(numbered.hasMatch(), qPrintable(said));
        // ... and it moved on along that line.
        const QString next = numbered.captured(1) + QStringLiteral("(2)") + numbered.captured(2);
        QVERIFY2(told.files.contains(next), qPrintable(said));
        QVERIFY2(c.whole(next, {source, folder}), qPrintable(next + " is not whole; " + said));
    }
};

QTEST_GUILESS_MAIN(OutputNamesTest)
#include "tst_outputnames.moc"
