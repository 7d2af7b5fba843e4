// Registry stand-in: persistence, registry-like naming rules, and injected failures.
#include "TestSupport.h"
#include "platform/RegistryStore.h"

#include <QFile>
#include <QtTest>

using platform::RegistryStore;
using Op = RegistryStore::Operation;

// Each test writes through one store and reads back through the same store or a fresh one on the
// same file. Keys and value names are checked case-insensitively. Failure rules and batches change
// when the file is written and what each call returns.
class RegistryStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tvxtest::initTestProcess(); }

    void valuesSurviveReopeningWithAwkwardText()
    {
        const QString path = tvxtest::scratchPath(QStringLiteral("reg/roundtrip.ini"));
        // Quotes, backslashes, '=', a newline, ';' and brackets would all disturb a naive
        // line-based file, and the string is used as both a name and a value.
        const QString awkward = QStringLiteral("a \"quoted\" C:\\path\\x = y\nsecond line ; [not a section]");
        {
            RegistryStore store(path);
            // An empty value name is the key's default value. This call sets the default to
            // "Tavrixo.mp4", and the next adds a value named "Tavrixo.mp4" with empty data.
            QVERIFY(store.write(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\.mp4"), QString(),
                                QStringLiteral("Tavrixo.mp4")));
            QVERIFY(store.write(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\.mp4"),
                                QStringLiteral("Tavrixo.mp4"), QString()));
            QVERIFY(store.write(QStringLiteral("HKEY_CURRENT_USER\\Software\\X"), awkward, awkward));
            // A value is written and then removed only to leave Sub as a key with no values.
            QVERIFY(store.write(QStringLiteral("HKEY_CURRENT_USER\\Software\\Empty\\Sub"),
                                QStringLiteral("v"), QString()));
            QVERIFY(store.removeValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Empty\\Sub"),
                                      QStringLiteral("v")));
            // No explicit flush: the destructor must not lose what was written.
        }
        RegistryStore reopened(path);
        QString value;
        bool found = false;
        // Keys match whatever their case.
        QVERIFY(reopened.read(QStringLiteral("hkey_current_user\\software\\CLASSES\\.MP4"), QString(), &value,
                              &found));
        QVERIFY(found);
        QCOMPARE(value, QStringLiteral("Tavrixo.mp4"));
        // Value names also match regardless of case. found being true with empty data tells an
        // empty value apart from a missing one.
        QVERIFY(reopened.read(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\.mp4"),
                              QStringLiteral("TAVRIXO.MP4"), &value, &found));
        QVERIFY(found);
        QCOMPARE(value, QString());
        QVERIFY(reopened.read(QStringLiteral("HKEY_CURRENT_USER\\Software\\X"), awkward, &value, &found));
        QVERIFY(found);
        QCOMPARE(value, awkward);
        bool exists = false;
        QVERIFY(reopened.keyExists(QStringLiteral("HKEY_CURRENT_USER\\Software\\Empty\\Sub"), &exists));
        QVERIFY2(exists, "a key stays after its last value is removed, as in the registry");
        // A missing key is not an error: read() succeeds, sets found to false, and clears value
        // even though it held text from the read before.
        QVERIFY(
            reopened.read(QStringLiteral("HKEY_CURRENT_USER\\Software\\Nope"), QString(), &value, &found));
        QVERIFY(!found);
        QVERIFY(value.isEmpty());
    }

    void removeKeyTakesSubkeysButNotSiblings()
    {
        RegistryStore store(tvxtest::scratchPath(QStringLiteral("reg/remove.ini")));
        const QString base = QStringLiteral("HKEY_CURRENT_USER\\Software\\FileExts\\.mp4");
        QVERIFY(store.write(base + QStringLiteral("\\UserChoice"), QStringLiteral("ProgId"),
                            QStringLiteral("Other.mp4")));
        QVERIFY(store.write(base + QStringLiteral("\\UserChoice\\Deeper"), QString(), QStringLiteral("x")));
        QVERIFY(store.write(base + QStringLiteral("\\UserChoiceTwin"), QString(), QStringLiteral("y")));
        // Removal matches regardless of case and takes Deeper with its parent. UserChoiceTwin
        // shares the text "UserChoice" but is a sibling, so it must stay.
        QVERIFY(store.removeKey(base + QStringLiteral("\\userchoice")));
        bool exists = true;
        QVERIFY(store.keyExists(base + QStringLiteral("\\UserChoice\\Deeper"), &exists));
        QVERIFY(!exists);
        QVERIFY(store.keyExists(base + QStringLiteral("\\UserChoiceTwin"), &exists));
        QVERIFY(exists);
    }

    // Each row makes exactly one operation fail, so each call below returns false only in its own
    // row.
    void injectedFailures_data()
    {
        QTest::addColumn<int>("op");
        QTest::newRow("open key") << int(Op::OpenKey);
        QTest::newRow("read") << int(Op::Read);
        QTest::newRow("write") << int(Op::Write);
        QTest::newRow("remove value") << int(Op::RemoveValue);
        QTest::newRow("remove key") << int(Op::RemoveKey);
        QTest::newRow("flush") << int(Op::Flush);
    }
    void injectedFailures()
    {
        QFETCH(int, op);
        const QString path = tvxtest::scratchPath(QStringLiteral("reg/fail%1.ini").arg(op));
        const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\K");
        RegistryStore store(path);
        QVERIFY(store.write(key, QStringLiteral("v"), QStringLiteral("before")));
        QVERIFY(store.flush());
        // The rule gets the operation, the key and a third string unused here. A flush fails
        // whatever key it is given.
        store.setFailureRule([op, key](Op o, const QString &k, const QString &) {
            return int(o) == op && (o == Op::Flush || k.startsWith(key));
        });
        bool exists = false;
        QString value;
        // Apart from injected failures, removing the missing value "other" and the missing key Sub
        // both succeed.
        QCOMPARE(store.keyExists(key, &exists), op != int(Op::OpenKey));
        QCOMPARE(store.read(key, QStringLiteral("v"), &value), op != int(Op::Read));
        QCOMPARE(store.write(key, QStringLiteral("v"), QStringLiteral("after")), op != int(Op::Write));
        QCOMPARE(store.removeValue(key, QStringLiteral("other")), op != int(Op::RemoveValue));
        QCOMPARE(store.removeKey(key + QStringLiteral("\\Sub")), op != int(Op::RemoveKey));
        QCOMPARE(store.flush(), op != int(Op::Flush));
        // A failed flush leaves the file as it was: the earlier content is still there.
        RegistryStore other(path);
        QVERIFY(other.read(key, QStringLiteral("v"), &value));
        QCOMPARE(value, op == int(Op::Write) || op == int(Op::Flush) ? QStringLiteral("before")
                                                                     : QStringLiteral("after"));
    }

    // Inside a batch a flush leaves the file as it was until the batch ends, which writes every
    // change at once; a failure the rule injects still fails the flush that meets it.
    void batchWritesTheFileOnceAtItsEnd()
    {
        const QString path = tvxtest::scratchPath(QStringLiteral("reg/batch.ini"));
        const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\K");
        RegistryStore store(path);
        QVERIFY(store.write(key, QStringLiteral("v"), QStringLiteral("before")));
        QVERIFY(store.flush());
        // A fresh store each time, so only what is in the file is seen.
        const auto onDisk = [&] {
            QString v;
            RegistryStore(path).read(key, QStringLiteral("v"), &v);
            return v;
        };
        {
            RegistryStore::Batch batch(store);
            QVERIFY(store.write(key, QStringLiteral("v"), QStringLiteral("first")));
            // Inside the batch, flush() returns true while the file still holds "before".
            QVERIFY(store.flush());
            QVERIFY(store.write(key, QStringLiteral("v"), QStringLiteral("second")));
            QVERIFY(store.flush());
            QCOMPARE(onDisk(), QStringLiteral("before"));
            store.setFailureRule([](Op op, const QString &, const QString &) { return op == Op::Flush; });
            // An injected flush failure is still reported inside the batch.
            QVERIFY(!store.flush());
            store.setFailureRule(nullptr);
            // The commit writes the last change, "second", and returns true.
            QVERIFY(batch.commit());
            QCOMPARE(onDisk(), QStringLiteral("second"));
            QVERIFY(store.write(key, QStringLiteral("v"), QStringLiteral("after the batch")));
            QVERIFY(store.flush()); // the batch is over: flushes write again
            QCOMPARE(onDisk(), QStringLiteral("after the batch"));
        }
        {
            // A batch ended by its scope without commit() still writes its changes.
            RegistryStore::Batch batch(store);
            QVERIFY(store.write(key, QStringLiteral("v"), QStringLiteral("at its end")));
        }
        QCOMPARE(onDisk(), QStringLiteral("at its end"));
    }

    void flushFailsWhenTheFolderCannotExist()
    {
        // A regular file where the parent folder should be fails even for root.
        const QString blocker = tvxtest::writeFile(tvxtest::scratchPath(QStringLiteral("reg/blocker")), "x");
        // The store's folder would have to be created under a regular file.
        RegistryStore store(blocker + QStringLiteral("/registry.ini"));
        QVERIFY(store.write(QStringLiteral("HKEY_CURRENT_USER\\A"), QString(), QStringLiteral("1")));
        // The write succeeds in memory; only the flush, which needs the folder, fails.
        QVERIFY(!store.flush());
    }

    void damagedLinesAreSkipped()
    {
        // Skipped lines: a value before any key, an unterminated quote, and text that is not a
        // value. "@" is the default value, read back with an empty name.
        const QString path = tvxtest::writeFile(tvxtest::scratchPath(QStringLiteral("reg/damaged.ini")),
                                                "value outside any key\n"
                                                "[HKEY_CURRENT_USER\\Good]\n"
                                                "@=\"default\"\n"
                                                "\"unterminated=\"x\n"
                                                "\"named\"=\"ok\"\n"
                                                "garbage line\n");
        RegistryStore store(path);
        QString value;
        QVERIFY(store.read(QStringLiteral("HKEY_CURRENT_USER\\Good"), QString(), &value));
        QCOMPARE(value, QStringLiteral("default"));
        QVERIFY(store.read(QStringLiteral("HKEY_CURRENT_USER\\Good"), QStringLiteral("named"), &value));
        QCOMPARE(value, QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(RegistryStoreTest)
#include "tst_registrystore.moc"
