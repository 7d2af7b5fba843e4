// Controller of the video-to-text tool window: the three options and their texts over the page
// every list tool shares (tools::BatchListViewModel over tools::ToolBatch: the job list fed from
// files and folders with the probe that marks damaged files, the remembered output folder, the
// batch start through the job queue and the batch's outcome).
#pragma once

#include "cloud/video_to_text/VideoToTextParams.h"
#include "tools/common/BatchListViewModel.h"

#include <QObject>
#include <QString>
#include <QStringList>

class FFprobeService;
class TaskManager;
class VideoToTextTaskFactory;
class VideoToTextTaskModel;

class VideoToTextViewModel : public tools::BatchListViewModel
{
    Q_OBJECT
    Q_PROPERTY(QString toolTitle READ toolTitle CONSTANT)
    Q_PROPERTY(QString outputFormat READ outputFormat WRITE setOutputFormat NOTIFY outputFormatChanged)
    Q_PROPERTY(QStringList outputFormatOptions READ outputFormatOptions CONSTANT)
    Q_PROPERTY(QString recognitionLanguage READ recognitionLanguage WRITE setRecognitionLanguage NOTIFY
                   recognitionLanguageChanged)
    Q_PROPERTY(QStringList recognitionLanguageOptions READ recognitionLanguageOptions CONSTANT)
    Q_PROPERTY(QString startButtonText READ startButtonText NOTIFY startActionChanged)

public:
    VideoToTextViewModel(FFprobeService *ffprobeService, TaskManager *taskManager,
                         VideoToTextTaskFactory *taskFactory, QObject *parent = nullptr);
    ~VideoToTextViewModel() override;

    VideoToTextTaskModel *taskModel() const { return m_taskModel; }

    QString toolTitle() const;
    QString outputFormat() const { return m_outputFormat; }
    QStringList outputFormatOptions() const;
    QString recognitionLanguage() const { return m_recognitionLanguage; }
    QStringList recognitionLanguageOptions() const;
    QString startButtonText() const;

    VideoToTextParams buildParams() const;

    // "文件损坏，无法解析", built from the catalog at every use.
    static QString damagedFileUnparseableText();

    // Emits startActionChanged; for callers that changed jobs behind the view model's back.
    void notifyStartActionChanged();

    // Refused without a job queue; logs the options it starts with.
    void startTasks() override;

public slots:
    void setOutputFormat(const QString &outputFormat);
    void setRecognitionLanguage(const QString &recognitionLanguage);

signals:
    void outputFormatChanged();
    void recognitionLanguageChanged();

protected:
    void applyPresetToTasks() override;

private:
    TaskManager *m_taskManager = nullptr;
    VideoToTextTaskFactory *m_taskFactory = nullptr;
    VideoToTextTaskModel *m_taskModel = nullptr;
    QString m_outputFormat;
    QString m_recognitionLanguage;
};
