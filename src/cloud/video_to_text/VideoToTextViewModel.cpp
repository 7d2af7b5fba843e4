// Video-to-text view model: the options and texts over the shared batch (see the header).
#include "cloud/video_to_text/VideoToTextViewModel.h"

#include "cloud/video_to_text/VideoToTextTask.h"
#include "cloud/video_to_text/VideoToTextTaskFactory.h"
#include "cloud/video_to_text/VideoToTextTaskModel.h"
#include "core/Log.h"
#include "i18n/I18n.h"
#include "media/MediaFormats.h"
#include "tools/ToolIds.h"
#include "tools/common/ToolBatch.h"

// The batch is built from a config whose callbacks capture this view model, so they can run only
// while it lives; the output format starts as TXT.
VideoToTextViewModel::VideoToTextViewModel(FFprobeService *ffprobeService, TaskManager *taskManager,
                                           VideoToTextTaskFactory *taskFactory, QObject *parent)
    : BatchListViewModel(parent), m_taskManager(taskManager), m_taskFactory(taskFactory),
      m_taskModel(new VideoToTextTaskModel(this)), m_outputFormat(QStringLiteral("TXT")),
      m_recognitionLanguage(QStringLiteral("中文"))
{
    tools::ToolBatch::Config config;
    config.toolId = QString(tools::ToolIds::VideoToText);
    config.settingsFileName = QStringLiteral("video_to_text.ini");
    config.outputDirectoryKey = QStringLiteral("video_to_text/output_directory");
    config.directoryErrorKeys = {"tool.common.error.output_dir_empty",
                                 "tool.common.error.output_dir_create_failed",
                                 "tool.common.error.output_dir_not_writable"};
    // Only paths that the media layer accepts as video-tool input can be added, and the duration
    // callback answers true for every path.
    config.acceptsPath = [](const QString &path) { return media::isSupportedVideoToolInputPath(path); };
    config.durationRequired = [](const QString &) { return true; };
    // The start does not wait for ffmpeg: the job's first step needs it and fails with the reason.
    config.startNeedsFFmpeg = false;
    // Without a factory, config.createTask is left unset.
    if (m_taskFactory) {
        // Each job gets a snapshot of the options as they stand when it is created, plus its own
        // source path. Later option changes reach listed jobs only through applyPresetToTasks.
        config.createTask = [this](const QString &path) -> std::unique_ptr<BackgroundTask> {
            VideoToTextParams params = buildParams();
            params.sourcePath = path;
            return m_taskFactory->createTask(params);
        };
    }
    // The static_cast relies on every submitted task coming from createTask above, which only
    // makes VideoToTextTask objects through the factory.
    config.beforeSubmit = [](const BackgroundTask *task) {
        TVX_LOG_INFO << QStringLiteral("[VideoToText] submit task, taskId=%1 source=%2")
                            .arg(task->taskId(), static_cast<const VideoToTextTask *>(task)->sourcePath());
    };
    createBatch(nullptr, ffprobeService, taskManager, nullptr, m_taskModel, std::move(config));
    // An inconclusive probe is only logged here, with its attempt number. What the batch does next
    // is left to the batch.
    connect(batch(), &tools::ToolBatch::probeInconclusive, this,
            [](const QString &path, int attempt, const QString &errorText) {
                TVX_LOG_WARN << QStringLiteral("[VideoToText] probe inconclusive, path=%1 attempt=%2 err=%3")
                                    .arg(path)
                                    .arg(attempt)
                                    .arg(errorText);
            });
}

VideoToTextViewModel::~VideoToTextViewModel() = default;

QString VideoToTextViewModel::damagedFileUnparseableText()
{
    return tools::ToolBatch::damagedFileUnparseableText();
}

QString VideoToTextViewModel::toolTitle() const
{
    return i18n::t(QStringLiteral("tool.video_to_text.title"));
}

QStringList VideoToTextViewModel::outputFormatOptions() const
{
    return media::videoToTextOutputFormats();
}

QStringList VideoToTextViewModel::recognitionLanguageOptions() const
{
    return {i18n::t(QStringLiteral("tool.video_to_text.language.zh")),
            i18n::t(QStringLiteral("tool.video_to_text.language.en")),
            i18n::t(QStringLiteral("tool.video_to_text.language.other"))};
}

VideoToTextParams VideoToTextViewModel::buildParams() const
{
    VideoToTextParams params;
    // The source path stays empty here; createTask fills it in for each file, so the same params
    // serve every row.
    params.sourcePath.clear();
    params.outputDirectory = outputDirectory();
    params.outputFormat = m_outputFormat;
    params.recognitionLanguage = m_recognitionLanguage;
    return params;
}

void VideoToTextViewModel::setOutputFormat(const QString &outputFormat)
{
    // Any text outside the format list falls back to TXT. For example, an unknown value while TXT
    // is already set returns early, with no preset pass and no signal.
    const QString next =
        media::videoToTextOutputFormats().contains(outputFormat) ? outputFormat : QStringLiteral("TXT");
    if (next == m_outputFormat)
        return;
    m_outputFormat = next;
    // Listed jobs are updated before outputFormatChanged is emitted, so a listener sees jobs that
    // already carry the new format.
    applyPresetToTasks();
    emit outputFormatChanged();
}

void VideoToTextViewModel::setRecognitionLanguage(const QString &recognitionLanguage)
{
    // The value is checked against the option texts in the current catalog language. A text from
    // another language therefore falls back to the Chinese option, just like an empty one.
    const QString next = recognitionLanguageOptions().contains(recognitionLanguage)
                             ? recognitionLanguage
                             : i18n::t(QStringLiteral("tool.video_to_text.language.zh"));
    if (next == m_recognitionLanguage)
        return;
    m_recognitionLanguage = next;
    applyPresetToTasks();
    emit recognitionLanguageChanged();
}

void VideoToTextViewModel::applyPresetToTasks()
{
    const VideoToTextParams current = buildParams();
    // A job whose directory, format and language all match keeps its params and is reported
    // Unchanged. Any difference replaces all three through the job's applyPreset and reports
    // Changed.
    batch()->applyPreset([&current](BackgroundTask *listed) {
        auto *task = static_cast<VideoToTextTask *>(listed);
        const VideoToTextParams own = task->params();
        if (own.outputDirectory == current.outputDirectory && own.outputFormat == current.outputFormat &&
            own.recognitionLanguage == current.recognitionLanguage)
            return tools::ToolBatch::PresetChange::Unchanged;
        task->applyPreset(current);
        return tools::ToolBatch::PresetChange::Changed;
    });
}

QString VideoToTextViewModel::startButtonText() const
{
    // Only Running and Startable have their own texts. NoRows, Unavailable and NothingToStart all
    // fall through to the add-files text.
    switch (batch()->startState()) {
    case tools::ToolBatch::StartState::Running:
        return i18n::t(QStringLiteral("tool.video_to_text.start.running"));
    case tools::ToolBatch::StartState::Startable:
        return i18n::t(QStringLiteral("tool.video_to_text.start.convert"));
    case tools::ToolBatch::StartState::NoRows:
    case tools::ToolBatch::StartState::Unavailable:
    case tools::ToolBatch::StartState::NothingToStart:
        break;
    }
    return i18n::t(QStringLiteral("tool.video_to_text.start.add_files"));
}

void VideoToTextViewModel::startTasks()
{
    // Only a missing job queue is checked here; with no factory, the batch has no createTask
    // callback to call.
    if (!m_taskManager) {
        TVX_LOG_WARN << QStringLiteral("[VideoToText] startTasks ignored, model or manager is null");
        return;
    }
    TVX_LOG_INFO << QStringLiteral(
                        "[VideoToText] startTasks triggered, taskCount=%1 outputFormat=%2 language=%3 "
                        "outputDirectory=%4")
                        .arg(m_taskModel->rowCount())
                        .arg(m_outputFormat, m_recognitionLanguage, outputDirectory());
    // The base class does the actual start; this override only adds the guard and the log line.
    BatchListViewModel::startTasks();
}

void VideoToTextViewModel::notifyStartActionChanged()
{
    emit startActionChanged();
}
