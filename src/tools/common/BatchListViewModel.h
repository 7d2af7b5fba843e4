// What the page of every list tool (format convert, video compress, video to text) binds over the
// tool's tools::ToolBatch: the output folder, the start state, the batch's outcome and the list
// actions. A tool adds its choices and texts.
#pragma once

#include "tools/common/ToolBatch.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace tools {

class BatchListViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        QString outputDirectory READ outputDirectory WRITE setOutputDirectory NOTIFY outputDirectoryChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY startActionChanged)
    Q_PROPERTY(bool canStartTasks READ canStartTasks NOTIFY startActionChanged)

public:
    QString outputDirectory() const;
    bool exporting() const;
    bool canStartTasks() const;

    Q_INVOKABLE QObject *taskModelObject() const;
    Q_INVOKABLE void addFiles(const QStringList &fileUrls);
    Q_INVOKABLE void addFolder(const QString &folderUrl);
    Q_INVOKABLE void removeTask(int row);
    // A tool may log or refuse before the batch starts.
    Q_INVOKABLE virtual void startTasks();
    Q_INVOKABLE void clearTasks();

public slots:
    // The folder is tested off the GUI thread: outputDirectoryChanged or
    // outputDirectoryValidationFailed follows once the test answers.
    void setOutputDirectory(const QString &outputDirectory);

signals:
    void outputDirectoryChanged();
    void outputDirectoryValidationFailed(const QString &message);
    // The rows of a folder given to addFolder are in the list (accepted of them), once its walk
    // answered.
    void folderAdded(int accepted);
    void startActionChanged();
    void batchExecutionFinished(int successCount, int failedCount);

protected:
    explicit BatchListViewModel(QObject *parent);

    // Called once from the tool's constructor, after its task model exists.
    void createBatch(FFmpegEnvironment *environment, FFprobeService *prober, TaskManager *taskManager,
                     SystemActions *systemActions, TaskListBase *model, ToolBatch::Config config);
    ToolBatch *batch() const { return m_batch; }

    // Writes the current choices into the tasks that may still take them.
    virtual void applyPresetToTasks() = 0;
    // The refused folder's reason, before outputDirectoryValidationFailed is sent.
    virtual void outputDirectoryRefused(const QString &message) { Q_UNUSED(message) }
    // A new folder was taken, before the tasks are given it.
    virtual void outputDirectoryTaken() {}

private:
    ToolBatch *m_batch = nullptr;
};

} // namespace tools
