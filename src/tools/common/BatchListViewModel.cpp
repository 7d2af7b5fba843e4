// Page actions and batch state shared by every list tool's view model (see BatchListViewModel.h).
#include "tools/common/BatchListViewModel.h"

#include "tools/common/TaskListBase.h"

namespace tools {

// m_batch stays null until createBatch; every accessor below dereferences it unchecked, so
// createBatch must run before the page reads any property.
BatchListViewModel::BatchListViewModel(QObject *parent) : QObject(parent) {}

void BatchListViewModel::createBatch(FFmpegEnvironment *environment, FFprobeService *prober,
                                     TaskManager *taskManager, SystemActions *systemActions,
                                     TaskListBase *model, ToolBatch::Config config)
{
    // The batch is parented to this view model and is destroyed with it.
    m_batch = new ToolBatch(environment, prober, taskManager, systemActions, model, std::move(config), this);
    connect(m_batch, &ToolBatch::startActionChanged, this, &BatchListViewModel::startActionChanged);
    connect(m_batch, &ToolBatch::batchExecutionFinished, this, &BatchListViewModel::batchExecutionFinished);
    connect(m_batch, &ToolBatch::outputDirectoryAccepted, this, [this] {
        // The tool's hook runs before the presets are reapplied, so tasks receive choices
        // reflecting the new folder; the page hears of the change last.
        outputDirectoryTaken();
        applyPresetToTasks();
        emit outputDirectoryChanged();
    });
    connect(m_batch, &ToolBatch::outputDirectoryReplaced, this, [this] {
        // A replaced folder skips the taken hook but still reapplies the presets.
        applyPresetToTasks();
        emit outputDirectoryChanged();
    });
    connect(m_batch, &ToolBatch::outputDirectoryRefused, this, [this](const QString &message) {
        // The tool sees the refusal before the page's failure signal is sent.
        outputDirectoryRefused(message);
        emit outputDirectoryValidationFailed(message);
    });
    connect(m_batch, &ToolBatch::folderAdded, this, &BatchListViewModel::folderAdded);
}

QString BatchListViewModel::outputDirectory() const
{
    return m_batch->outputDirectory();
}

bool BatchListViewModel::exporting() const
{
    return m_batch->exporting();
}

bool BatchListViewModel::canStartTasks() const
{
    return m_batch->canStartTasks();
}

QObject *BatchListViewModel::taskModelObject() const
{
    return m_batch->model();
}

void BatchListViewModel::addFiles(const QStringList &fileUrls)
{
    m_batch->addFiles(fileUrls);
}

void BatchListViewModel::addFolder(const QString &folderUrl)
{
    m_batch->addFolder(folderUrl);
}

void BatchListViewModel::removeTask(int row)
{
    m_batch->removeTask(row);
}

void BatchListViewModel::startTasks()
{
    m_batch->startTasks();
}

void BatchListViewModel::clearTasks()
{
    m_batch->clearTasks();
}

void BatchListViewModel::setOutputDirectory(const QString &outputDirectory)
{
    // Nothing changes here; the answer arrives later through one of the folder signals connected
    // in createBatch.
    m_batch->chooseOutputDirectory(outputDirectory);
}

} // namespace tools
