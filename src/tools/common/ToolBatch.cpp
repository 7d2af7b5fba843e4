// The batch of the list tools (see ToolBatch.h).
#include "tools/common/ToolBatch.h"

#include "core/AppPaths.h"
#include "core/Log.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "i18n/I18n.h"
#include "system/SystemActions.h"
#include "tasks/BackgroundTask.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskScheduler.h"
#include "tools/common/TaskListBase.h"

#include <algorithm>
#include <utility>

namespace tools {
namespace {

// Passed to the batch run as the period, in milliseconds, of its refresh of running tasks, so 200
// gives five refreshes a second while jobs run.
constexpr int kRefreshIntervalMs = 200;

using Run = TaskBatchRun<BackgroundTask>;

} // namespace

// m_outputFolderMemory reads m_config.settingsFileName during construction, which works only
// because m_config is declared before it; the run gets the model's rows, or an empty list without
// a model, and forwards each task change to the model's row.
ToolBatch::ToolBatch(FFmpegEnvironment *environment, FFprobeService *prober, TaskManager *taskManager,
                     SystemActions *systemActions, TaskListBase *model, Config config, QObject *parent)
    : QObject(parent), m_environment(environment), m_taskManager(taskManager), m_systemActions(systemActions),
      m_model(model), m_config(std::move(config)),
      m_outputFolderMemory([fileName = m_config.settingsFileName] { return app::appDataFilePath(fileName); },
                           m_config.outputDirectoryKey),
      m_run([this]() { return m_model ? m_model->rowTasks() : QList<BackgroundTask *>(); },
            [this](BackgroundTask *task) { m_model->notifyTaskChanged(task); },
            [this](const BackgroundTask *task) { return neverRuns(task); },
            [this]() { refreshRunningTasks(); }, kRefreshIntervalMs)
{
    // As a QObject child the model is deleted with the batch; the retirement hook sends every task
    // that leaves the list to retire().
    if (m_model) {
        m_model->setParent(this);
        m_model->setRetirement([this](std::unique_ptr<BackgroundTask> task) { retire(std::move(task)); });
    }
    BatchIntake::Config intake;
    intake.logTag = m_config.logTag;
    intake.acceptsPath = m_config.acceptsPath;
    intake.durationRequired = m_config.durationRequired;
    intake.refusesSource = m_config.refusesSource;
    intake.refusalKey = m_config.refusalKey;
    // Tasks are appended only when both a factory and a model exist. The raw pointer is read
    // before ownership moves into the model, and it is returned only when addTask gave a row index
    // (>= 0).
    if (m_config.createTask && m_model) {
        intake.appendTask = [this](const QString &path) -> BackgroundTask * {
            std::unique_ptr<BackgroundTask> task = m_config.createTask(path);
            BackgroundTask *made = task.get();
            return m_model->addTask(std::move(task)) >= 0 ? made : nullptr;
        };
    }
    // The intake's signals are passed on unchanged as the batch's own, so a tool connects to the
    // batch alone.
    m_intake = new BatchIntake(prober, m_model, std::move(intake), this);
    connect(m_intake, &BatchIntake::startActionChanged, this, &ToolBatch::startActionChanged);
    connect(m_intake, &BatchIntake::listChanged, this, &ToolBatch::listChanged);
    connect(m_intake, &BatchIntake::probeInconclusive, this, &ToolBatch::probeInconclusive);
    connect(m_intake, &BatchIntake::folderAdded, this, &ToolBatch::folderAdded);
    // The start reads what is remembered and nothing more: a folder on a share that does not
    // answer is judged later, off this thread.
    const QString remembered = BatchIntake::normalizeLocalPath(m_outputFolderMemory.stored());
    // A blank remembered value shows the desktop output root without touching the disk; the worker
    // check below may still replace what is shown.
    m_outputDirectory = remembered.isEmpty() ? app::desktopOutputRootPath() : remembered;
    checkRememberedFolder(remembered);
    // Without a task manager or scheduler, no job ends arrive, so neither the batch outcome nor
    // the shutdown is ever checked from here.
    if (m_taskManager && m_taskManager->scheduler())
        connect(m_taskManager->scheduler(), &TaskScheduler::taskFinished, this,
                &ToolBatch::handleTaskFinished);
}

ToolBatch::~ToolBatch()
{
    // The intake goes first: its probes answer nothing once the tasks have left.
    delete m_intake;
    m_intake = nullptr;
    // clear() runs while the hook still points at this batch, so every remaining task goes to
    // retire(); the hook is dropped afterwards because the model, as a child, is only deleted
    // later by QObject's destructor.
    if (m_model) {
        m_model->clear();
        m_model->setRetirement(nullptr);
    }
}

QString ToolBatch::damagedFileUnparseableText()
{
    return BatchIntake::damagedFileUnparseableText();
}

bool ToolBatch::isDamaged(const BackgroundTask *task) const
{
    // A row counts as damaged exactly when its resolution column shows the catalog's damaged-file
    // text, as built now.
    return task && m_model && m_model->sourceResolutionOf(*task) == damagedFileUnparseableText();
}

bool ToolBatch::neverRuns(const BackgroundTask *task) const
{
    // With an empty refusal key, only damage counts; otherwise a row showing the translated
    // refusal reason also never runs.
    return isDamaged(task) || (task && m_model && !m_config.refusalKey.isEmpty() &&
                               m_model->sourceResolutionOf(*task) == i18n::t(m_config.refusalKey));
}

bool ToolBatch::ffmpegReady() const
{
    return m_environment && m_environment->readyAsLastSeen();
}

void ToolBatch::checkRememberedFolder(const QString &remembered)
{
    // The flag is set before the job starts so a choice made meanwhile sees an answer still out;
    // m_folderCheckIsChoice stays false, so startTasks does not wait for this check.
    m_folderCheckOut = true;
    m_folderCheck = startPoolJob(
        pooljob::Lane::Bulk, this,
        [remembered] {
            // The remembered folder is kept only if it is writable; otherwise the desktop output
            // root is made ready and used.
            if (!remembered.isEmpty() && validateWritableDirectory(remembered, nullptr))
                return remembered;
            return app::ensureDesktopOutputRootPath();
        },
        [this](const QString &usable) {
            m_folderCheck = PoolJob();
            m_folderCheckOut = false;
            // When the answer matches the folder shown, no signal is sent; the remembered value is
            // never rewritten by this check.
            if (usable == m_outputDirectory)
                return;
            m_outputDirectory = usable;
            emit outputDirectoryReplaced();
        });
}

void ToolBatch::chooseOutputDirectory(const QString &path)
{
    const QString folder = BatchIntake::normalizeLocalPath(path);
    // A blank path leaves any check that is out, and its answer, untouched.
    if (folder.isEmpty())
        return;
    // Whatever was asked before, the start's check included, is answered by this choice.
    const bool answerOut = m_folderCheckOut;
    m_folderCheck.dropResult();
    m_folderCheck = PoolJob();
    m_folderCheckOut = false;
    m_folderCheckIsChoice = false;
    if (folder == m_outputDirectory && !answerOut)
        return;
    m_folderCheckOut = true;
    m_folderCheckIsChoice = true;
    struct Answer
    {
        bool usable = false;
        QString errorText;
    };
    m_folderCheck = startPoolJob(
        pooljob::Lane::Interactive, this,
        [folder, keys = m_config.directoryErrorKeys] {
            Answer answer;
            // The error text is built from the tool's own directory error keys.
            answer.usable = validateWritableDirectory(folder, &answer.errorText, keys);
            return answer;
        },
        [this, folder](const Answer &answer) {
            m_folderCheck = PoolJob();
            m_folderCheckOut = false;
            m_folderCheckIsChoice = false;
            // A refused folder changes neither the folder shown nor the remembered one;
            // startActionChanged lets the button drop a start that was waiting.
            if (!answer.usable) {
                // The start asked meanwhile was for that folder: no job writes anywhere else.
                if (std::exchange(m_startAwaitsFolder, false) && !m_config.logTag.isEmpty())
                    TVX_LOG_WARN << m_config.logTag +
                                        QStringLiteral("[Start] not started, output folder refused:")
                                 << folder << answer.errorText;
                emit outputDirectoryRefused(answer.errorText);
                emit startActionChanged();
                return;
            }
            // Accepting the folder already shown skips the memory write and the signal, but a
            // waiting start still goes ahead.
            if (folder != m_outputDirectory) {
                m_outputDirectory = folder;
                m_outputFolderMemory.remember(m_outputDirectory);
                emit outputDirectoryAccepted();
            }
            startAwaitingTasks();
        });
}

void ToolBatch::startAwaitingTasks()
{
    // The flag is cleared first; the check is no longer out, so startTasks goes ahead instead of
    // waiting again.
    if (std::exchange(m_startAwaitsFolder, false))
        startTasks();
}

bool ToolBatch::setShutdownWhenFinished(bool enabled)
{
    // Returns true only on a real change, so the caller can skip writing the same value into the
    // tasks.
    if (enabled == m_shutdownWhenFinished)
        return false;
    m_shutdownWhenFinished = enabled;
    return true;
}

int ToolBatch::addFiles(const QStringList &fileUrls)
{
    return m_intake->addFiles(fileUrls);
}

void ToolBatch::addFolder(const QString &folderUrl)
{
    m_intake->addFolder(folderUrl);
}

void ToolBatch::applyPreset(const PresetWriter &writer)
{
    if (!m_model || !writer)
        return;
    bool reset = false;
    for (BackgroundTask *task : m_model->rowTasks()) {
        // A job the pool has begun (or is winding up) keeps the options it started with.
        if (task->status() == BackgroundTask::Running || task->isExecuting() || neverRuns(task))
            continue;
        const PresetChange change = writer(task);
        if (change == PresetChange::Unchanged)
            continue;
        // Only a change of what the output will be makes a finished file worth making again.
        const int status = task->status();
        // FlagOnly never resets a task; Changed resets only Completed or Failed ones.
        // resetToPending is called before the || so every such task is reset even after reset
        // became true.
        if (change == PresetChange::Changed &&
            (status == BackgroundTask::Completed || status == BackgroundTask::Failed))
            reset = task->resetToPending(QString()) || reset;
        // Both FlagOnly and Changed notify the row so it repaints.
        m_model->notifyTaskChanged(task);
    }
    if (reset)
        emit startActionChanged();
}

void ToolBatch::startTasks()
{
    if (!m_model || !m_taskManager)
        return;
    if (m_folderCheckOut && m_folderCheckIsChoice) {
        // The rows still name the folder shown before the choice; they are given the chosen one
        // when its check answers (outputDirectoryAccepted), and start then.
        m_startAwaitsFolder = true;
        return;
    }
    // A new batch may ask for the shutdown again, and no longer waits on the queue from the last
    // batch.
    m_shutdownRequested = false;
    m_shutdownWaitingForQueue = false;
    // beforeSubmit is optional; it sees each task as the run hands it to the queue.
    m_run.start(m_taskManager, [this](const BackgroundTask *task) {
        if (m_config.beforeSubmit)
            m_config.beforeSubmit(task);
    });
    emit startActionChanged();
    emit listChanged();
}

void ToolBatch::refreshRunningTasks()
{
    if (!m_model)
        return;
    // startActionChanged follows every refresh so the button sees running rows finish.
    m_run.refresh();
    emit startActionChanged();
}

void ToolBatch::handleTaskFinished(BackgroundTask *task)
{
    if (!task || !m_model)
        return;
    // Job ends of another tool matter only while our finished batch waits for the queue to empty.
    if (task->toolId() != m_config.toolId) {
        // Our finished batch may have been waiting for another tool's jobs to leave the queue.
        if (m_shutdownWaitingForQueue)
            maybeShutdownWhenBatchFinished();
        return;
    }
    // The row is repainted before the shutdown and outcome checks, which read the same rows.
    m_model->notifyTaskChanged(task);
    maybeShutdownWhenBatchFinished();
    maybeEmitBatchExecutionFinished();
    emit startActionChanged();
    emit listChanged();
}

void ToolBatch::maybeShutdownWhenBatchFinished()
{
    // m_shutdownRequested keeps this to one shutdown request per batch until startTasks clears it.
    if (!m_shutdownWhenFinished || !m_model || !m_systemActions || m_shutdownRequested)
        return;
    for (const BackgroundTask *task : m_model->rowTasks()) {
        // A damaged or refused row never runs, so it cannot hold the shutdown back.
        if (Run::isUnfinished(task) && !neverRuns(task))
            return;
    }
    // Another tool's jobs, running or waiting, must finish before the machine goes down.
    const TaskScheduler *scheduler = m_taskManager ? m_taskManager->scheduler() : nullptr;
    // Without a scheduler there is nothing to wait for, and the shutdown goes ahead.
    m_shutdownWaitingForQueue =
        scheduler && (scheduler->activeTaskCount() > 0 || scheduler->queuedTaskCount() > 0);
    if (m_shutdownWaitingForQueue)
        return;
    m_shutdownRequested = true;
    // The result text is only logged, and only when the tool has a log tag.
    const QString result = m_systemActions->shutdownComputer();
    if (!m_config.logTag.isEmpty())
        TVX_LOG_INFO << m_config.logTag + QStringLiteral("[Shutdown] result=") << result;
}

void ToolBatch::maybeEmitBatchExecutionFinished()
{
    if (!m_model)
        return;
    Run::Outcome outcome;
    // Nothing is reported until the run says the batch has finished; endBatch closes the batch
    // before the signal. An outcome with no success and no failure, such as one whose rows were
    // all removed, sends nothing.
    if (!m_run.finishedOutcome(&outcome))
        return;
    m_run.endBatch();
    if (outcome.successes > 0 || outcome.failures > 0)
        emit batchExecutionFinished(outcome.successes, outcome.failures);
}

void ToolBatch::retire(std::unique_ptr<BackgroundTask> task)
{
    if (!task)
        return;
    // With a queue, the queue takes the task.
    if (m_taskManager) {
        m_taskManager->retireTask(std::move(task));
        return;
    }
    // Without a queue nothing runs the task, unless a queue that is gone left its job behind:
    // that job still uses it.
    if (task->isExecuting())
        static_cast<void>(task.release());
}

bool ToolBatch::onlyWaits(const BackgroundTask *task) const
{
    const TaskScheduler *scheduler = m_taskManager ? m_taskManager->scheduler() : nullptr;
    // Queued but not active: the task waits for a job that has not begun.
    return scheduler && scheduler->isTaskQueued(task) && !scheduler->isTaskActive(task);
}

void ToolBatch::waitingRowsLeft()
{
    maybeShutdownWhenBatchFinished();
    maybeEmitBatchExecutionFinished();
}

void ToolBatch::removeTask(int row)
{
    if (!m_model)
        return;
    if (BackgroundTask *task = m_model->taskAtRow(row)) {
        // This is read before the row is dropped; a retired waiting task is never reported, so the
        // checks its report would have made run here instead.
        const bool waited = onlyWaits(task);
        m_run.drop(task);
        m_model->removeAt(row);
        if (waited)
            waitingRowsLeft();
    }
    emit startActionChanged();
    emit listChanged();
}

void ToolBatch::clearTasks()
{
    if (!m_model)
        return;
    const QList<BackgroundTask *> rows = m_model->rowTasks();
    // Any one waiting row is enough to run the batch-end and shutdown checks, once, after the
    // clear.
    const bool waited = std::any_of(rows.cbegin(), rows.cend(),
                                    [this](const BackgroundTask *task) { return onlyWaits(task); });
    m_run.dropAll();
    m_model->clear();
    if (waited)
        waitingRowsLeft();
    emit startActionChanged();
    emit listChanged();
}

bool ToolBatch::exporting() const
{
    return m_model && m_run.anyRunning();
}

bool ToolBatch::canStartTasks() const
{
    return startState() == StartState::Startable;
}

ToolBatch::StartState ToolBatch::startState() const
{
    // The order decides which state is shown: an empty list with ffmpeg missing gives NoRows, not
    // Unavailable.
    if (!m_model || m_model->rowCount() == 0)
        return StartState::NoRows;
    if (m_config.startNeedsFFmpeg && !ffmpegReady())
        return StartState::Unavailable;
    switch (m_run.rowsState()) {
    case Run::RowsState::Running:
        return StartState::Running;
    case Run::RowsState::Startable:
        return StartState::Startable;
    case Run::RowsState::NothingToStart:
        break;
    }
    return StartState::NothingToStart;
}

} // namespace tools
