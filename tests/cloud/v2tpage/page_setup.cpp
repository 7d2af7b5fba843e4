// Set-up of the video-to-text page tests: the real catalog service and recording stand-ins for
// the view model, the file dialogs and the system actions, so each test decides what the page
// is shown and reads back what the page asked for.
#include "PublishedScene.h"
#include "QmlTestSetup.h"
#include "TestSupport.h"
#include "app/QmlContextObjects.h"
#include "i18n/I18n.h"
#include "i18n/I18nService.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardItemModel>
#include <QVariantMap>

#include <memory>

namespace {

// Role names of the fake task model, in order. The name at index i becomes role Qt::UserRole + 1 +
// i, so "taskId" is UserRole + 1 and "message" is UserRole + 11. The constructor and addRow both
// use this mapping, so reordering the array renumbers every role at once.
const char *const kRoles[] = {"taskId",       "sourcePath",       "fileName",     "fileSizeText",
                              "sourceFormat", "sourceResolution", "targetFormat", "targetLanguage",
                              "status",       "progress",         "message"};

// The view model's whole QML interface; every call is recorded as "member(arguments)".
class FakeVideoToTextViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString toolTitle READ toolTitle CONSTANT)
    Q_PROPERTY(QString outputFormat MEMBER m_outputFormat NOTIFY outputFormatChanged)
    Q_PROPERTY(QStringList outputFormatOptions READ outputFormatOptions CONSTANT)
    Q_PROPERTY(QString recognitionLanguage MEMBER m_language NOTIFY recognitionLanguageChanged)
    Q_PROPERTY(QStringList recognitionLanguageOptions READ recognitionLanguageOptions CONSTANT)
    Q_PROPERTY(QString outputDirectory MEMBER m_outputDirectory NOTIFY outputDirectoryChanged)
    Q_PROPERTY(bool exporting MEMBER m_exporting NOTIFY startActionChanged)
    Q_PROPERTY(bool canStartTasks MEMBER m_canStart NOTIFY startActionChanged)
    Q_PROPERTY(QString startButtonText MEMBER m_startText NOTIFY startActionChanged)
    Q_PROPERTY(QStringList calls MEMBER m_calls NOTIFY callsChanged)

public:
    // The model has a parent, so the engine never takes it for its own when QML asks for it.
    explicit FakeVideoToTextViewModel(QObject *parent = nullptr)
        : QObject(parent), m_model(new QStandardItemModel(this))
    {
        QHash<int, QByteArray> names;
        // The array's byte size divided by the size of one entry gives the entry count, 11 here.
        for (int i = 0; i < int(sizeof kRoles / sizeof *kRoles); ++i)
            names.insert(Qt::UserRole + 1 + i, kRoles[i]);
        // Registering the names lets QML delegates read a row's data by role name, such as
        // fileName or status.
        m_model->setItemRoleNames(names);
        // Starts in the same state that each test's reset() call restores, including an empty call
        // log.
        reset();
    }

    QString toolTitle() const { return i18n::t(QStringLiteral("tool.video_to_text.title")); }
    // The same three options, in the same order, that the view model test expects from the real
    // view model.
    QStringList outputFormatOptions() const { return {"TXT", "WORD", "SRT"}; }
    QStringList recognitionLanguageOptions() const { return {"中文", "English", "其他语种"}; }

    // The model is created with this object as its parent, so the fake keeps ownership of it.
    Q_INVOKABLE QObject *taskModelObject() { return m_model; }
    Q_INVOKABLE void addFiles(const QStringList &fileUrls) { record("addFiles", fileUrls.join('|')); }
    Q_INVOKABLE void addFolder(const QString &folderUrl) { record("addFolder", folderUrl); }
    // The row number is logged as given, with no range check, so the page's own arguments can be
    // read back unchanged.
    Q_INVOKABLE void removeTask(int row) { record("removeTask", QString::number(row)); }
    // Calls that take no argument are logged with empty brackets, for example "startTasks()".
    Q_INVOKABLE void startTasks() { record("startTasks", QString()); }
    Q_INVOKABLE void clearTasks() { record("clearTasks", QString()); }

    // What the tests set up.
    Q_INVOKABLE void reset()
    {
        // Drops every row added by an earlier test.
        m_model->clear();
        m_outputFormat = QStringLiteral("TXT");
        m_language = QStringLiteral("中文");
        m_outputDirectory = QStringLiteral("/tmp/v2t-out");
        m_exporting = false;
        m_canStart = false;
        // The start button text for the state with nothing to start, looked up through the same
        // key as the real view model.
        m_startText = i18n::t(QStringLiteral("tool.video_to_text.start.add_files"));
        m_calls.clear();
        // Every notify signal is emitted even when a value has not changed, so QML bindings read
        // back the restored state. callsChanged comes last, so the emptied log is what watchers
        // see.
        emit outputFormatChanged();
        emit recognitionLanguageChanged();
        emit outputDirectoryChanged();
        emit startActionChanged();
        emit callsChanged();
    }
    // Takes one QML object per row and reads its keys by role name. A missing key stores an
    // invalid QVariant, and keys that are not in kRoles are ignored.
    Q_INVOKABLE void addRow(const QVariantMap &row)
    {
        auto *item = new QStandardItem;
        for (int i = 0; i < int(sizeof kRoles / sizeof *kRoles); ++i)
            item->setData(row.value(QString::fromLatin1(kRoles[i])), Qt::UserRole + 1 + i);
        // appendRow makes the model announce the inserted row, so the page's list view shows it.
        m_model->appendRow(item);
    }
    // One signal covers all three start properties, because exporting, canStartTasks and
    // startButtonText share the startActionChanged notify signal.
    Q_INVOKABLE void setStartState(bool canStart, bool exporting, const QString &text)
    {
        m_canStart = canStart;
        m_exporting = exporting;
        m_startText = text;
        emit startActionChanged();
    }
    // Takes QVariant so that QML can pass any value. toInt() turns a value that is not a number
    // into 0.
    Q_INVOKABLE void finishBatch(const QVariant &successCount, const QVariant &failedCount)
    {
        emit batchExecutionFinished(successCount.toInt(), failedCount.toInt());
    }
    // Lets a test act out the real view model refusing an output folder, with the message the page
    // should show.
    Q_INVOKABLE void refuseFolder(const QString &message) { emit outputDirectoryValidationFailed(message); }

public slots:
    // Unlike the real view model, any value is stored without a fallback. For example, "docx"
    // stays "docx". The call is logged even when the value does not change.
    void setOutputFormat(const QString &value)
    {
        record("setOutputFormat", value);
        m_outputFormat = value;
        emit outputFormatChanged();
    }
    void setRecognitionLanguage(const QString &value)
    {
        record("setRecognitionLanguage", value);
        m_language = value;
        emit recognitionLanguageChanged();
    }
    // Only logs the call. outputDirectory and its signal stay untouched, so the page keeps showing
    // the folder it had.
    void setOutputDirectory(const QString &value) { record("setOutputDirectory", value); }

signals:
    void outputFormatChanged();
    void recognitionLanguageChanged();
    void outputDirectoryChanged();
    void outputDirectoryValidationFailed(const QString &message);
    void startActionChanged();
    void batchExecutionFinished(int successCount, int failedCount);
    void callsChanged();

private:
    // Every QML-visible call goes through here. callsChanged follows each append, so a test that
    // waits on calls sees each entry as it arrives.
    void record(const char *member, const QString &arguments)
    {
        m_calls << QStringLiteral("%1(%2)").arg(QLatin1String(member), arguments);
        emit callsChanged();
    }

    QStandardItemModel *m_model = nullptr;
    QString m_outputFormat;
    QString m_language;
    QString m_outputDirectory;
    bool m_exporting = false;
    bool m_canStart = false;
    QString m_startText;
    QStringList m_calls;
};

// The two pickers the page uses, answering what the test put in.
class FakeFileDialogService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList files MEMBER m_files)
    Q_PROPERTY(QString folder MEMBER m_folder)
public:
    using QObject::QObject;
    // Both pickers return the same list, which is empty when the test set none.
    Q_INVOKABLE QStringList pickVideoToolMediaFiles() const { return m_files; }
    Q_INVOKABLE QStringList pickTranscodeMediaFiles() const { return m_files; }
    Q_INVOKABLE QString pickFolder() const { return m_folder; }

private:
    QStringList m_files;
    QString m_folder;
};

// Logs the uid of each customer service request in customerServiceCalls and returns an empty
// string.
class FakeSystemActions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList customerServiceCalls MEMBER m_calls)
public:
    using QObject::QObject;
    Q_INVOKABLE QString openCustomerService(const QString &uid)
    {
        m_calls << uid;
        return QString();
    }

private:
    QStringList m_calls;
};

// Owns every object published to QML. The context only receives pointers to these members.
struct Published
{
    I18nService i18nService;
    FakeVideoToTextViewModel viewModel;
    FakeFileDialogService dialogs;
    FakeSystemActions actions;

    // Sets only the four fields this page needs. Every other field keeps the default that
    // QmlContextObjects gives it.
    app::QmlContextObjects contextObjects()
    {
        app::QmlContextObjects objects;
        objects.i18n = &i18nService;
        objects.videoToTextViewModel = &viewModel;
        objects.fileDialogService = &dialogs;
        objects.systemActions = &actions;
        return objects;
    }
};

tvxtest::PublishedScene<Published> g_published;

} // namespace

// No timing changes are needed here, because the fakes neither poll nor animate.
void QmlTestSetup::applicationAvailable() {}

void QmlTestSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    // Called with no set-up function, because these fakes need no server or configuration before
    // the engine can use them.
    g_published.publish(engine);
}

// Nothing to shut down: no job queue or pool work is started by these fakes.
void QmlTestSetup::cleanupTestCase() {}

#include "page_setup.moc"
