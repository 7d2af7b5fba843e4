// The batch every list tool is built on (format convert, video compress, video to text): the
// task list fed from files and folders through the shared intake (BatchIntake: the background
// probe with the damaged-file and refused-source markers), the retirement of the tasks that leave
// the list (the list owns its rows' tasks), the output folder
// with its write test and remembered value, the batch start through the job queue, the polling of
// running jobs, the batch accounting and the shutdown after a finished batch. A tool adds its
// choices and texts.
#pragma once

#include "tasks/PoolJob.h"
#include "tools/common/BatchIntake.h"
#include "tools/common/OutputFolderMemory.h"
#include "tools/common/TaskBatchRun.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class BackgroundTask;
class FFmpegEnvironment;
class FFprobeService;
class SystemActions;
class TaskManager;

namespace tools {

class TaskListBase;

class ToolBatch : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        // The tool id of this tool's tasks; job ends of other tools are ignored.
        QString toolId;
        // "[FormatConvert]" and the like; empty: this tool logs nothing of its own.
        QString logTag;
        // Settings file in the application-data folder and its output-folder key.
        QString settingsFileName;
        QString outputDirectoryKey;
        // The reasons a chosen output folder is refused for.
        DirectoryErrorKeys directoryErrorKeys;
        // Which sources the tool takes, and which of them must report a duration to count as sound.
        std::function<bool(const QString &path)> acceptsPath;
        std::function<bool(const QString &path)> durationRequired;
        // Readable sources the tool cannot take, and the catalog key of the reason their rows show.
        // Optional.
        std::function<bool(const FFprobeService::MediaInfo &info)> refusesSource;
        QString refusalKey;
        // Whether the start waits for ffmpeg and ffprobe to be found.
        bool startNeedsFFmpeg = true;
        // Builds a task of the list's own type from the current choices for the path; null when
        // none was made. The batch appends its row.
        std::function<std::unique_ptr<BackgroundTask>(const QString &path)> createTask;
        // Sees each row just before the job queue gets it. Optional.
        std::function<void(const BackgroundTask *task)> beforeSubmit;
    };

    // What a change of the choices did to a task's record.
    enum class PresetChange { Unchanged, FlagOnly, Changed };
    // Writes the current record into one task of the tool's list.
    using PresetWriter = std::function<PresetChange(BackgroundTask *task)>;

    // What the start button stands for.
    enum class StartState { NoRows, Unavailable, Running, Startable, NothingToStart };

    // The batch takes model for its own child and becomes its retirement: every task that leaves
    // the list, including those left when the batch goes, is handed to the job queue. The job
    // queue, when given, outlives the batch.
    ToolBatch(FFmpegEnvironment *environment, FFprobeService *prober, TaskManager *taskManager,
              SystemActions *systemActions, TaskListBase *model, Config config, QObject *parent = nullptr);
    // Hands every task back to the job queue, which frees each once its job has ended.
    ~ToolBatch() override;

    TaskListBase *model() const { return m_model; }

    // "文件损坏，无法解析", built anew from the catalog at every use.
    static QString damagedFileUnparseableText();
    // Whether the probe found the row's source damaged: such a row never runs.
    bool isDamaged(const BackgroundTask *task) const;
    // Damaged, or refused by the tool once probed: the row never runs.
    bool neverRuns(const BackgroundTask *task) const;

    bool ffmpegReady() const;

    // The folder shown and given to new rows. The remembered one is shown from the start, before
    // its check has answered: a job started meanwhile writes there, and fails with the reason
    // when it cannot.
    QString outputDirectory() const { return m_outputDirectory; }
    // Normalises path and tests it on a worker: the answer comes as outputDirectoryAccepted (a new
    // folder was taken and remembered) or outputDirectoryRefused. A later choice drops the answer
    // of an earlier one still out; a blank path is no choice. A start asked before the answer
    // waits for it: the jobs write into the chosen folder, or do not start when it is refused.
    void chooseOutputDirectory(const QString &path);

    bool shutdownWhenFinished() const { return m_shutdownWhenFinished; }
    // Stores the option; the caller writes it into the idle tasks without resetting them.
    bool setShutdownWhenFinished(bool enabled);

    // Both take a local path or a "file:" URL. The folder is walked on a worker; its rows come
    // when the walk answers.
    int addFiles(const QStringList &fileUrls);
    void addFolder(const QString &folderUrl);

    // Writes the current choices into every task whose job has not begun and that is not damaged;
    // finished tasks whose record changed in a way that matters for the output go back to Pending.
    void applyPreset(const PresetWriter &writer);

    void startTasks();
    void removeTask(int row);
    void clearTasks();

    bool exporting() const;
    bool canStartTasks() const;
    StartState startState() const;

signals:
    void startActionChanged();
    // The rows or a row's probe result changed.
    void listChanged();
    void batchExecutionFinished(int successCount, int failedCount);
    // The probe of path gave no answer this time (attempt counts from 1).
    void probeInconclusive(const QString &path, int attempt, const QString &errorText);
    // The chosen folder was taken, and remembered.
    void outputDirectoryAccepted();
    // The chosen folder was refused for message; the folder is unchanged.
    void outputDirectoryRefused(const QString &message);
    // The remembered folder shown since the start cannot take files: the desktop output folder
    // replaced it, without a message; what is remembered stays.
    void outputDirectoryReplaced();
    // A folder's rows were added (their number), once its walk answered.
    void folderAdded(int accepted);

private:
    void refreshRunningTasks();
    void handleTaskFinished(BackgroundTask *task);
    void maybeShutdownWhenBatchFinished();
    void maybeEmitBatchExecutionFinished();
    // A task that left the list goes to the job queue, which frees it once its job has ended.
    void retire(std::unique_ptr<BackgroundTask> task);
    // Whether the task waits in the job queue without a job: once retired, it is never reported.
    bool onlyWaits(const BackgroundTask *task) const;
    // What the reports of the waiting rows that left would have checked: the batch's end and the
    // shutdown after it.
    void waitingRowsLeft();
    // Checks the remembered folder shown since the start, making the desktop output folder to
    // fall back on; the answer is dropped once the user has chosen.
    void checkRememberedFolder(const QString &remembered);
    // Starts the batch whose start waited for the chosen folder's answer.
    void startAwaitingTasks();

    FFmpegEnvironment *m_environment = nullptr;
    QPointer<TaskManager> m_taskManager;
    SystemActions *m_systemActions = nullptr;
    TaskListBase *m_model = nullptr;
    const Config m_config;
    const OutputFolderMemory m_outputFolderMemory;
    QString m_outputDirectory;
    // The check whose answer is still wanted: the start's, or the user's latest choice.
    PoolJob m_folderCheck;
    bool m_folderCheckOut = false;
    // The check out is the user's choice of a folder, not the start's look at the remembered one.
    bool m_folderCheckIsChoice = false;
    // The user started the batch while the chosen folder's check was out.
    bool m_startAwaitsFolder = false;
    bool m_shutdownWhenFinished = false;
    // Set once the shutdown has been asked for in the current batch.
    bool m_shutdownRequested = false;
    // Our tasks are done but another tool's jobs still run or wait.
    bool m_shutdownWaitingForQueue = false;
    TaskBatchRun<BackgroundTask> m_run;
    BatchIntake *m_intake = nullptr;
};

} // namespace tools
