// The keyboard's compose table as a user types into a text field: the GUI thread reads it from
// memory, not from the home (the suite's judge of GUI-thread file calls sees the program's side),
// the user's own table is in force, and a home that does not answer costs the keys no wait.
#include "TestSupport.h"
#include "XTestInput.h"
#include "platform/DisplayCaches.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {

const char kTypistArgument[] = "--typist";
const QPoint kFieldCorner(20, 20);
const QSize kFieldSize(400, 80);

// The program's side, in a process of its own: a text field at a known place of the screen. Its
// text is told on the standard output at each change; it ends when its input closes.
int typist(int argc, char *argv[])
{
    const QByteArray table = QFile::encodeName(platform::keepComposeTableOffTheHome());
    QApplication app(argc, argv);
    platform::keepFontConfigurationForTheRun();
    QLineEdit field;
    field.setWindowFlags(Qt::FramelessWindowHint);
    field.setGeometry(QRect(kFieldCorner, kFieldSize));
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) {
        std::printf("text %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    field.show();
    if (!QTest::qWaitForWindowExposed(&field))
        return 2;
    field.activateWindow();
    field.setFocus();
    std::printf("ready %s\n", table.constData());
    std::fflush(stdout);
    return app.exec();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ComposeTableTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { tvxtest::initTestProcess(); }

    // "qw" is a sequence of the user's table only.
    void typedIntoAField_data()
    {
        QTest::addColumn<bool>("homeAnswers");
        QTest::addColumn<QString>("typed");
        QTest::newRow("the home answers") << true << QStringLiteral("Z");
        QTest::newRow("the home does not answer") << false << QStringLiteral("qw");
    }
    void typedIntoAField()
    {
        QFETCH(bool, homeAnswers);
        QFETCH(QString, typed);
        const QString config = tvxtest::freshScratchDir(QStringLiteral("config"));
        const QByteArray userTable("include \"%L\"\n<q> <w> : \"Z\"\n");
        QVERIFY(!tvxtest::writeFile(config + QStringLiteral("/XCompose"), userTable).isEmpty());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("compose"));
        env.remove(QStringLiteral("XCOMPOSEFILE"));
        const QString flag = tvxtest::scratchPath(QStringLiteral("config-stuck"));
        const QString heldLog = tvxtest::scratchPath(QStringLiteral("config-held.log"));
        QFile::remove(heldLog);
        const auto release = qScopeGuard([flag] { QFile::remove(flag); });
        if (!homeAnswers) {
            QVERIFY(!tvxtest::writeFile(flag, "stuck").isEmpty());
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TVX_PRELOAD_SHIM));
            env.insert(QStringLiteral("TVX_SHIM_HOLD_READ_DIR"), config);
            env.insert(QStringLiteral("TVX_SHIM_HOLD_WHILE"), flag);
            env.insert(QStringLiteral("TVX_SHIM_HELD_LOG"), heldLog);
        }

        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kTypistArgument)});
        QVERIFY(program.waitForStarted());
        const auto end = qScopeGuard([&program] {
            program.closeWriteChannel();
            if (!program.waitForFinished(tvxtest::scaledMs(30000)))
                program.kill();
        });
        QByteArray output;
        const auto told = [&](const QByteArray &line) {
            output += program.readAllStandardOutput();
            return output.contains(line);
        };
        QVERIFY2(tvxtest::waitUntil([&] { return told("ready "); }, 60000), output.constData());
        const int from = output.indexOf("ready ") + 6;
        const QString table = QFile::decodeName(output.mid(from, output.indexOf('\n', from) - from));
        QVERIFY2(table.startsWith(QLatin1String("/proc/")), output.constData());
        if (homeAnswers)
            QVERIFY(tvxtest::waitUntil([&] { return readAll(table) == userTable; }, 30000));
        else
            QVERIFY2(tvxtest::waitUntil([&] { return readAll(heldLog).contains(" read "); }, 30000),
                     "the reading of the user's table was not held");

        tvxtest::XTestInput keys;
        QVERIFY2(keys.ready(), "XTest is not available on this display");
        const QPoint middle = QRect(kFieldCorner, kFieldSize).center();
        keys.moveTo(middle.x(), middle.y());
        QVERIFY(keys.type(QStringLiteral("qw")));
        const QByteArray shown = "text " + typed.toUtf8() + "\n";
        QVERIFY2(tvxtest::waitUntil([&] { return told(shown); }, 30000), output.constData());
        QVERIFY2(output.endsWith(shown), output.constData());

        // A home that answers late: the user's table is taken for whoever reads it from then on.
        QFile::remove(flag);
        QVERIFY(tvxtest::waitUntil([&] { return readAll(table) == userTable; }, 30000));
    }
};

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], kTypistArgument) == 0)
        return typist(argc, argv);
    QCoreApplication app(argc, argv);
    ComposeTableTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_composetable.moc"
