// The video-to-text job list model under QAbstractItemModelTester, its roles and signals, and the
// job factory's ids.
#include "TestSupport.h"
#include "cloud/video_to_text/VideoToTextTask.h"
#include "cloud/video_to_text/VideoToTextTaskFactory.h"
#include "cloud/video_to_text/VideoToTextTaskModel.h"
#include "i18n/I18n.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

// Wraps the task factory for tests: only the source path and output format are set, the other
// fields keep their defaults, and the caller gets sole ownership of the new task.
class V2tModelTest : public QObject
{
    Q_OBJECT

    static std::unique_ptr<VideoToTextTask> job(const QString &sourcePath,
                                                const QString &format = QStringLiteral("TXT"))
    {
        VideoToTextParams params;
        params.sourcePath = sourcePath;
        params.outputFormat = format;
        return VideoToTextTaskFactory().createTask(params);
    }

    // Hands a job to model and returns it, still reachable while the model holds it.
    static VideoToTextTask *added(VideoToTextTaskModel &model, std::unique_ptr<VideoToTextTask> task)
    {
        // Takes the raw pointer before the move, since the unique_ptr is empty afterwards; the
        // pointer stays usable only while the model or whatever it retires tasks into keeps the
        // task alive.
        VideoToTextTask *listed = task.get();
        model.addTask(std::move(task));
        return listed;
    }

private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        // Loads the zh-CN table once, before any test function; roleValues expects the default
        // target language to read 中文 under it.
        QVERIFY(i18n::initialize(QStringLiteral(":/i18n/zh-CN.properties")));
    }

    void roleTable()
    {
        VideoToTextTaskModel model;
        const QHash<int, QByteArray> roles = model.roleNames();
        const QList<QByteArray> names = {"taskId",       "sourcePath",       "fileName",     "fileSizeText",
                                         "sourceFormat", "sourceResolution", "targetFormat", "targetLanguage",
                                         "status",       "progress",         "message"};
        // The model exposes eleven roles, numbered one after another from Qt::UserRole + 1 in the
        // order of names: taskId is UserRole + 1 and message is UserRole + 11.
        QCOMPARE(roles.size(), 11);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(roles.value(Qt::UserRole + 1 + i), names.at(i));
        // Both neighbours of that range are unassigned, so a role added or shifted at either end
        // is caught.
        QVERIFY(!roles.contains(Qt::UserRole));
        QVERIFY(!roles.contains(Qt::UserRole + 12));
    }

    void emptyModelStaysQuiet()
    {
        VideoToTextTaskModel model;
        // In QtTest mode the tester turns any model-contract breach seen during this function into
        // a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(&model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QCOMPARE(model.rowCount(), 0);
        // Clearing an empty model and removing rows 0 and -1 must not emit a reset or any row
        // signals, as the spies below show.
        model.clear();
        model.removeAt(0);
        model.removeAt(-1);
        // A null task is refused with -1 and adds no row.
        QCOMPARE(model.addTask(nullptr), -1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(model.rowCount(), 0);
        // Out-of-range rows, negative ones included, yield nullptr instead of asserting.
        QCOMPARE(model.taskObjectAt(0), nullptr);
        QCOMPARE(model.taskObjectAt(-1), nullptr);
    }

    void addAnnouncesInsertThenChange()
    {
        VideoToTextTaskModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first job goes in before the slots are connected, so the recorded insert is for row
        // 1 and not row 0.
        model.addTask(job("/v/a.mp4"));
        QStringList order;
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &parent, int first, int last) {
                    QVERIFY(!parent.isValid());
                    order << QStringLiteral("inserted %1-%2").arg(first).arg(last);
                });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &to, const QVector<int> &roles) {
                    // An empty roles vector means every role of the row may have changed.
                    QVERIFY(roles.isEmpty());
                    order << QStringLiteral("changed %1-%2").arg(from.row()).arg(to.row());
                });
        VideoToTextTask *second = added(model, job("/v/b.mp4"));
        // Adding one task emits rowsInserted for its row first and then dataChanged over that same
        // row, in that order.
        QCOMPARE(order, (QStringList{"inserted 1-1", "changed 1-1"}));
        QCOMPARE(model.taskObjectAt(1), second);
        QCOMPARE(model.tasks().size(), 2);
        // A valid parent has no children, so the model is a flat list.
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    }

    void roleValues()
    {
        // Drops the last section of the scratch path "roles/x", leaving the folder that holds it.
        const QString dir = tvxtest::scratchPath(QStringLiteral("roles/x")).section(QLatin1Char('/'), 0, -2);
        const QString source = tvxtest::writeFile(dir + "/talk.mov", QByteArray(1536, 'x'));
        VideoToTextTaskModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The padded, lower-case format checks that TargetFormatRole trims and upper-cases it to
        // "SRT".
        std::unique_ptr<VideoToTextTask> owned = job(source, QStringLiteral(" srt "));
        owned->setSourceResolution(QStringLiteral("640x360"));
        // FileSizeTextRole is built from this probed value: 1536 / 1024 = 1.5, so "1.5K".
        owned->setSourceFileSizeBytes(1536); // as the intake's probe notes it
        owned->setProgress(0.25);
        owned->setMessage(QStringLiteral("working"));
        VideoToTextTask *task = added(model, std::move(owned));
        const QModelIndex idx = model.index(0, 0);
        QCOMPARE(model.data(idx, VideoToTextTaskModel::TaskIdRole).toString(), task->taskId());
        QCOMPARE(model.data(idx, VideoToTextTaskModel::SourcePathRole).toString(), source);
        QCOMPARE(model.data(idx, VideoToTextTaskModel::FileNameRole).toString(), QStringLiteral("talk.mov"));
        QCOMPARE(model.data(idx, VideoToTextTaskModel::FileSizeTextRole).toString(), QStringLiteral("1.5K"));
        // The source format is the file's suffix in upper case: talk.mov gives "MOV".
        QCOMPARE(model.data(idx, VideoToTextTaskModel::SourceFormatRole).toString(), QStringLiteral("MOV"));
        QCOMPARE(model.data(idx, VideoToTextTaskModel::SourceResolutionRole).toString(),
                 QStringLiteral("640x360"));
        QCOMPARE(model.data(idx, VideoToTextTaskModel::TargetFormatRole).toString(), QStringLiteral("SRT"));
        // recognitionLanguage is never set here, yet the role reads 中文 under the zh-CN table.
        QCOMPARE(model.data(idx, VideoToTextTaskModel::TargetLanguageRole).toString(),
                 QStringLiteral("中文"));
        const QVariant status = model.data(idx, VideoToTextTaskModel::StatusRole);
        // Status is a plain int, not an enum type, and a fresh task reports 0.
        QCOMPARE(status.userType(), int(QMetaType::Int));
        QCOMPARE(status.toInt(), 0);
        const QVariant progress = model.data(idx, VideoToTextTaskModel::ProgressRole);
        QCOMPARE(progress.userType(), int(QMetaType::Double));
        QCOMPARE(progress.toDouble(), 0.25);
        QCOMPARE(model.data(idx, VideoToTextTaskModel::MessageRole).toString(), QStringLiteral("working"));

        // Roles outside the eleven, a row past the end and an invalid index all give an invalid
        // QVariant.
        QVERIFY(!model.data(idx, Qt::UserRole).isValid());
        QVERIFY(!model.data(idx, Qt::UserRole + 12).isValid());
        QVERIFY(!model.data(model.index(1, 0), VideoToTextTaskModel::TaskIdRole).isValid());
        QVERIFY(!model.data(QModelIndex(), VideoToTextTaskModel::TaskIdRole).isValid());
    }

    void removeClearAndStaleNotifications()
    {
        VideoToTextTaskModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::vector<std::unique_ptr<BackgroundTask>> retired;
        // The retirement callback takes ownership of every task the model drops, so a, b and c
        // stay valid after removal; b->sourcePath() below relies on this.
        model.setRetirement(
            [&retired](std::unique_ptr<BackgroundTask> task) { retired.push_back(std::move(task)); });
        VideoToTextTask *a = added(model, job("/v/a.mp4"));
        VideoToTextTask *b = added(model, job("/v/b.mp4"));
        VideoToTextTask *c = added(model, job("/v/c.mp4"));

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // notifyTaskChanged finds the task's row by pointer: c was added third, so the signal
        // names row 2.
        model.notifyTaskChanged(c);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);

        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        // With three rows, index 3 is past the end and is ignored without a signal.
        model.removeAt(3);
        QCOMPARE(removed.count(), 0);
        model.removeAt(1);
        QCOMPARE(removed.count(), 1);
        // rowsRemoved carries (parent, first, last); argument 1 is the first removed row, here 1.
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(model.tasks(), (QList<VideoToTextTask *>{a, c}));
        // The removed job is handed on whole: the queue may still hold it.
        QCOMPARE(retired.size(), size_t(1));
        QCOMPARE(retired.front().get(), static_cast<BackgroundTask *>(b));
        QCOMPARE(b->sourcePath(), QStringLiteral("/v/b.mp4"));

        changed.clear();
        // A task that is no longer listed, and a null pointer, both map to no row, so no
        // dataChanged is emitted.
        model.notifyTaskChanged(b);
        model.notifyTaskChanged(nullptr);
        QCOMPARE(changed.count(), 0);

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // clear emits a single modelReset instead of per-row removals and retires the two
        // remaining tasks, three in total.
        model.clear();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(retired.size(), size_t(3));
        // After clear, a is no longer in the model, so notifying it emits nothing.
        model.notifyTaskChanged(a);
        QCOMPARE(changed.count(), 0);
    }

    // The lookup is an exact string comparison: case counts, "//" is not collapsed, and an empty
    // path matches nothing.
    void containsSourcePathIsExact()
    {
        VideoToTextTaskModel model;
        model.addTask(job("/videos/Talk.mp4"));
        QVERIFY(model.containsSourcePath("/videos/Talk.mp4"));
        QVERIFY(!model.containsSourcePath("/videos/talk.mp4"));
        QVERIFY(!model.containsSourcePath("/videos//Talk.mp4"));
        QVERIFY(!model.containsSourcePath(QString()));
    }

    void factoryIds()
    {
        VideoToTextParams params;
        params.sourcePath = "/v/same.mp4";
        params.outputFormat = "SRT";
        const VideoToTextTaskFactory factory;
        // Two tasks made from identical params must still get different ids.
        std::unique_ptr<VideoToTextTask> first(factory.createTask(params));
        std::unique_ptr<VideoToTextTask> second(factory.createTask(params));
        QVERIFY(first && second);
        // Matches the lowercase 8-4-4-4-12 hexadecimal form of a UUID.
        const QRegularExpression uuid(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        // On failure QVERIFY2 prints the id that was produced.
        QVERIFY2(uuid.match(first->taskId()).hasMatch(), qPrintable(first->taskId()));
        QVERIFY(uuid.match(second->taskId()).hasMatch());
        QVERIFY(first->taskId() != second->taskId());
        // The task keeps the params it was created with.
        QCOMPARE(first->params().sourcePath, params.sourcePath);
        QCOMPARE(first->params().outputFormat, params.outputFormat);
        QCOMPARE(first->status(), int(BackgroundTask::Pending));
    }
};

// Runs the test object under a QCoreApplication without a GUI; the moc include is needed because a
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(V2tModelTest)
#include "tst_v2t_model.moc"
