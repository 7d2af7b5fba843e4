// Task list models of the convert and compress windows: role tables, row changes and the signals
// views rely on, under QAbstractItemModelTester.
#include "TestSupport.h"
#include "tools/format_convert/FormatConvertTask.h"
#include "tools/format_convert/FormatConvertTaskModel.h"
#include "tools/video_compress/VideoCompressTask.h"
#include "tools/video_compress/VideoCompressTaskModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A convert task from MKV to 1280x720, with a 1920x1080 source resolution set so the resolution
// roles carry values; its id is "id-" plus the path.
std::unique_ptr<FormatConvertTask> convertTask(const QString &source)
{
    FormatConvertParams p;
    p.sourcePath = source;
    p.outputFormat = QStringLiteral("MKV");
    p.resolution = QStringLiteral("1280x720");
    auto task = std::make_unique<FormatConvertTask>(QStringLiteral("id-") + source, p, nullptr);
    task->setSourceResolution(QStringLiteral("1920x1080"));
    return task;
}

// A compress task in Quality mode at ratio 50, with a 640x480 source resolution set.
std::unique_ptr<VideoCompressTask> compressTask(const QString &source)
{
    VideoCompressParams p;
    p.sourcePath = source;
    p.compressionMode = QStringLiteral("Quality");
    p.compressionRatio = 50;
    auto task = std::make_unique<VideoCompressTask>(QStringLiteral("id-") + source, p, nullptr);
    task->setSourceResolution(QStringLiteral("640x480"));
    return task;
}

// Hands task to model and returns it, still reachable while the model holds it.
template <typename T> T *added(tools::TaskListBase &model, std::unique_ptr<T> task)
{
    // The pointer is taken before the move, since task is empty afterwards.
    T *listed = task.get();
    model.addTask(std::move(task));
    return listed;
}

using Getter = std::function<QVariant(BackgroundTask *)>;

// Turns a typed accessor into a getter on BackgroundTask; the static_cast holds only when the
// row's task is a T, which roles_data keeps by pairing each table with its tool.
template <typename T> Getter get(QVariant (*fn)(T *))
{
    return [fn](BackgroundTask *t) { return fn(static_cast<T *>(t)); };
}

} // namespace

// QFETCH needs the column type registered as a metatype.
Q_DECLARE_METATYPE(Getter)

class ConvertModelsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tvxtest::initTestProcess(); }

    // Role numbers start at 257, Qt::UserRole + 1: convert has 257 to 267 (11 roles), compress 257
    // to 271 (15). Each row carries a getter that reads the expected value straight from the task.
    void roles_data()
    {
        QTest::addColumn<bool>("compress");
        QTest::addColumn<int>("role");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<Getter>("expected");

        using C = FormatConvertTask;
        using V = VideoCompressTask;
        const QList<std::tuple<int, const char *, Getter>> convertRows{
            {257, "taskId", get<C>([](C *t) -> QVariant { return t->taskId(); })},
            {258, "sourcePath", get<C>([](C *t) -> QVariant { return t->sourcePath(); })},
            {259, "fileName", get<C>([](C *t) -> QVariant { return t->sourceFileName(); })},
            {260, "fileSizeText", get<C>([](C *t) -> QVariant { return t->sourceFileSizeText(); })},
            {261, "sourceFormat", get<C>([](C *t) -> QVariant { return t->sourceFormat(); })},
            {262, "sourceResolution", get<C>([](C *t) -> QVariant { return t->sourceResolution(); })},
            {263, "targetFormat", get<C>([](C *t) -> QVariant { return t->targetFormat(); })},
            {264, "targetResolution", get<C>([](C *t) -> QVariant { return t->targetResolution(); })},
            {265, "status", get<C>([](C *t) -> QVariant { return t->status(); })},
            {266, "progress", get<C>([](C *t) -> QVariant { return t->progress(); })},
            {267, "message", get<C>([](C *t) -> QVariant { return t->message(); })},
        };
        const QList<std::tuple<int, const char *, Getter>> compressRows{
            {257, "taskId", get<V>([](V *t) -> QVariant { return t->taskId(); })},
            {258, "sourcePath", get<V>([](V *t) -> QVariant { return t->sourcePath(); })},
            {259, "fileName", get<V>([](V *t) -> QVariant { return t->sourceFileName(); })},
            {260, "fileSizeText", get<V>([](V *t) -> QVariant { return t->sourceFileSizeText(); })},
            {261, "sourceFormat", get<V>([](V *t) -> QVariant { return t->sourceFormat(); })},
            {262, "sourceResolution", get<V>([](V *t) -> QVariant { return t->sourceResolution(); })},
            {263, "targetFormat", get<V>([](V *t) -> QVariant { return t->targetFormat(); })},
            {264, "targetResolution", get<V>([](V *t) -> QVariant { return t->targetResolution(); })},
            {265, "compressionModeLabel", get<V>([](V *t) -> QVariant { return t->compressionModeLabel(); })},
            {266, "compressionRatioText", get<V>([](V *t) -> QVariant { return t->compressionRatioText(); })},
            {267, "targetSizeLabel", get<V>([](V *t) -> QVariant { return t->targetSizeLabel(); })},
            {268, "targetSizeText", get<V>([](V *t) -> QVariant { return t->targetSizeText(); })},
            {269, "status", get<V>([](V *t) -> QVariant { return t->status(); })},
            {270, "progress", get<V>([](V *t) -> QVariant { return t->progress(); })},
            {271, "message", get<V>([](V *t) -> QVariant { return t->message(); })},
        };
        for (const auto &row : convertRows)
            QTest::addRow("convert %d %s", std::get<0>(row), std::get<1>(row))
                << false << std::get<0>(row) << QByteArray(std::get<1>(row)) << std::get<2>(row);
        for (const auto &row : compressRows)
            QTest::addRow("compress %d %s", std::get<0>(row), std::get<1>(row))
                << true << std::get<0>(row) << QByteArray(std::get<1>(row)) << std::get<2>(row);
    }

    void roles()
    {
        QFETCH(bool, compress);
        QFETCH(int, role);
        QFETCH(QByteArray, name);
        QFETCH(Getter, expected);

        // A real 3000-byte file, so the size and name roles have something to report.
        const QString source =
            tvxtest::writeFile(tvxtest::scratchPath(QStringLiteral("roles/clip.avi")), QByteArray(3000, 'x'));
        FormatConvertTaskModel convertModel;
        VideoCompressTaskModel compressModel;
        QAbstractItemModel *model =
            compress ? static_cast<QAbstractItemModel *>(&compressModel) : &convertModel;
        BackgroundTask *task = compress
                                   ? static_cast<BackgroundTask *>(added(compressModel, compressTask(source)))
                                   : added(convertModel, convertTask(source));
        // Running with progress 0.25 gives status, progress and message non-default values to
        // compare.
        task->markRunning(QStringLiteral("working"));
        task->setProgress(0.25);

        QCOMPARE(model->roleNames().size(), compress ? 15 : 11);
        QCOMPARE(model->roleNames().value(role), name);
        const QVariant value = model->data(model->index(0, 0), role);
        QVERIFY(value.isValid());
        QCOMPARE(value, expected(task));
        // Types are compared as well, so a value of another type that still compares equal fails.
        QCOMPARE(value.userType(), expected(task).userType());
        // UserRole + 30 is 286, past the last role of either model.
        QVERIFY(!model->data(model->index(0, 0), Qt::UserRole + 30).isValid());
        if (!compress)
            QCOMPARE(convertModel.taskAt(0).value(QString::fromLatin1(name)), value);
    }

    void convertModelRows()
    {
        FormatConvertTaskModel model;
        // The tester checks the model's consistency on every signal it emits, reported as test
        // failures.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        // A row that leaves hands its task on once the row has gone.
        std::vector<std::unique_ptr<BackgroundTask>> retired;
        QList<int> removedBeforeHandOver;
        // The retirement callback takes ownership of a leaving task; recording removed plus reset
        // counts at hand-over shows the row signal came first. removeAt(1) gives 1 + 0 = 1; clear
        // then emits one reset, giving 1 + 1 = 2 for a and for c, hence {1, 2, 2}.
        model.setRetirement([&](std::unique_ptr<BackgroundTask> task) {
            removedBeforeHandOver << removed.count() + aboutToReset.count();
            retired.push_back(std::move(task));
        });

        // A null task is refused with -1 and no signal.
        QCOMPARE(model.addTask(nullptr), -1);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(inserted.count() + changed.count(), 0);
        // Clearing an empty list sends no reset.
        model.clear();
        QCOMPARE(aboutToReset.count(), 0);
        // A task of another tool has no roles here: it is not taken.
        QCOMPARE(model.addTask(compressTask(QStringLiteral("/media/a.mp4"))), -1);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(inserted.count() + changed.count(), 0);

        FormatConvertTask *a = added(model, convertTask(QStringLiteral("/media/a.mp4")));
        FormatConvertTask *b = added(model, convertTask(QStringLiteral("/media/b.mp4")));
        // c repeats a's source path; duplicates are accepted as separate rows.
        FormatConvertTask *c = added(model, convertTask(QStringLiteral("/media/a.mp4")));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(inserted.count(), 3);
        // Each insertion also sends one dataChanged for the new row, with an empty roles list.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(changed.at(2).at(0).toModelIndex().row(), 2); // each new row is repainted once
        QVERIFY(changed.at(2).at(2).value<QVector<int>>().isEmpty());
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);

        changed.clear();
        // Only b's row, row 1, is reported; a task not in the list sends nothing.
        model.notifyTaskChanged(b);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        const std::unique_ptr<FormatConvertTask> unlisted = convertTask(QStringLiteral("/other.mp4"));
        model.notifyTaskChanged(unlisted.get());
        QCOMPARE(changed.count(), 1);

        QVERIFY(model.containsTask(b));
        QVERIFY(!model.containsTask(nullptr));
        QVERIFY(model.containsSourcePath(QStringLiteral("/media/a.mp4")));
        // Path matching is exact: a change of case or of separators does not match.
        QVERIFY(!model.containsSourcePath(QStringLiteral("/Media/a.mp4")));
        QVERIFY(!model.containsSourcePath(QStringLiteral("\\media\\a.mp4")));
        QCOMPARE(model.taskObjectAt(1), b);
        QCOMPARE(model.taskObjectAt(3), nullptr);
        QCOMPARE(model.taskObjectAt(-1), nullptr);
        QCOMPARE(model.tasks(), (QList<FormatConvertTask *>{a, b, c}));

        // An out-of-range row still yields all 11 role names, each with an invalid value.
        const QVariantMap outside = model.taskAt(5);
        QCOMPARE(outside.size(), 11);
        for (const QVariant &value : outside)
            QVERIFY(!value.isValid());
        QCOMPARE(model.taskAt(1).value(QStringLiteral("sourcePath")).toString(),
                 QStringLiteral("/media/b.mp4"));
        // UserRole + 12 is 268, one past convert's last role.
        QVERIFY(!model.data(model.index(0, 0), Qt::UserRole + 12).isValid()); // 268 is a compress role

        // Out-of-range removals do nothing: no signal, no retirement.
        model.removeAt(-1);
        model.removeAt(3);
        QCOMPARE(removed.count(), 0);
        QVERIFY(retired.empty());
        model.removeAt(1);
        QCOMPARE(removed.count(), 1);
        QVERIFY(!model.containsTask(b));
        QCOMPARE(retired.size(), size_t(1));
        QCOMPARE(retired.back().get(), static_cast<BackgroundTask *>(b));
        QCOMPARE(b->sourcePath(), QStringLiteral("/media/b.mp4")); // the task itself is untouched

        model.clear();
        QCOMPARE(aboutToReset.count(), 1);
        QCOMPARE(model.rowCount(), 0);
        // clear retires the remaining tasks in row order, a then c.
        QCOMPARE(retired.size(), size_t(3));
        QCOMPARE(retired.at(1).get(), static_cast<BackgroundTask *>(a));
        QCOMPARE(retired.at(2).get(), static_cast<BackgroundTask *>(c));
        QCOMPARE(removedBeforeHandOver, (QList<int>{1, 2, 2}));
    }

    // The same checks for the compress list, plus retirement and a list without one.
    void compressModelRows()
    {
        VideoCompressTaskModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);

        model.clear();
        QCOMPARE(aboutToReset.count(), 0);
        QCOMPARE(model.addTask(nullptr), -1);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.addTask(convertTask(QStringLiteral("/media/a.mp4"))), -1);
        QCOMPARE(model.rowCount(), 0);

        VideoCompressTask *a = added(model, compressTask(QStringLiteral("/media/a.mp4")));
        VideoCompressTask *b = added(model, compressTask(QStringLiteral("/media/b.mkv")));
        QCOMPARE(changed.count(), 2);
        QVERIFY(model.containsSourcePath(QStringLiteral("/media/b.mkv")));
        QVERIFY(!model.containsSourcePath(QStringLiteral("/media/B.mkv")));
        QCOMPARE(model.taskObjectAt(0), a);
        QCOMPARE(model.taskObjectAt(2), nullptr);
        // UserRole + 7 is 263, the target format: "MKV" for the source b.mkv, whose options name
        // no format.
        QCOMPARE(model.data(model.index(1, 0), Qt::UserRole + 7).toString(), QStringLiteral("MKV"));
        // An invalid index gives no data for any role.
        QVERIFY(!model.data(QModelIndex(), Qt::UserRole + 1).isValid());
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);

        std::vector<std::unique_ptr<BackgroundTask>> retired;
        model.setRetirement(
            [&retired](std::unique_ptr<BackgroundTask> task) { retired.push_back(std::move(task)); });
        model.removeAt(0);
        QCOMPARE(model.tasks(), QList<VideoCompressTask *>{b});
        QCOMPARE(retired.size(), size_t(1));
        // a has left the list, so notifying it sends nothing.
        model.notifyTaskChanged(a);
        QCOMPARE(changed.count(), 2);
        model.clear();
        QCOMPARE(aboutToReset.count(), 1);
        QCOMPARE(retired.size(), size_t(2));

        // Without a retirement a list frees the tasks of the rows it drops (the leak check sees it).
        VideoCompressTaskModel alone;
        added(alone, compressTask(QStringLiteral("/media/c.mp4")));
        added(alone, compressTask(QStringLiteral("/media/d.mp4")));
        added(alone, compressTask(QStringLiteral("/media/e.mp4")));
        alone.removeAt(1);
        QCOMPARE(alone.rowCount(), 2);
        alone.clear();
        QCOMPARE(alone.rowCount(), 0);
        // f stays listed when alone goes out of scope.
        added(alone, compressTask(QStringLiteral("/media/f.mp4")));
    }
};

// The models need only an event loop's worth of Qt, not a GUI application.
QTEST_GUILESS_MAIN(ConvertModelsTest)
#include "tst_convert_models.moc"
