// The next free name of every output the toolbox writes (OutputCases.h), when its name is already
// numbered and is taken while it runs: the names a healthy run gives are taken first, so the run
// chooses a numbered name, and another program takes that one at the last moment, as the output
// is about to be given it (the program's own rename, held here in the test process). The output
// then gets the next number of the same line ("a(1).png" taken gives "a(2).png"), never a number
// on a number ("a(1)(1).png") nor its stamp twice; and neither taken file is touched.
#include "OutputCases.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

} // namespace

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
