// The video-to-image tool: frames of one probed source rendered into a preview queue, then
// exported as single images or one stitched long image.
#pragma once

#include "tools/common/FrameToolViewModel.h"
#include "tools/video_to_image/VideoToImageWork.h"

#include <QVariantList>

// Exposes the tool's settings, preview queue and job state to QML. Adding frames and exporting
// them are tracked by separate busy flags.
class VideoToImageViewModel : public tools::FrameToolViewModel
{
    Q_OBJECT
    Q_PROPERTY(
        double timelineSeconds READ timelineSeconds WRITE setTimelineSeconds NOTIFY timelineSecondsChanged)
    Q_PROPERTY(QString timelineText READ timelineText NOTIFY timelineSecondsChanged)
    Q_PROPERTY(QString captureMode READ captureMode WRITE setCaptureMode NOTIFY captureModeChanged)
    Q_PROPERTY(
        QString continuousMode READ continuousMode WRITE setContinuousMode NOTIFY continuousModeChanged)
    Q_PROPERTY(QStringList continuousModeOptions READ continuousModeOptions CONSTANT)
    Q_PROPERTY(double singleCaptureTimeSeconds READ singleCaptureTimeSeconds WRITE setSingleCaptureTimeSeconds
                   NOTIFY singleCaptureTimeSecondsChanged)
    Q_PROPERTY(
        QString singleCaptureTimeText READ singleCaptureTimeText NOTIFY singleCaptureTimeSecondsChanged)
    Q_PROPERTY(double continuousStartSeconds READ continuousStartSeconds WRITE setContinuousStartSeconds
                   NOTIFY continuousRangeChanged)
    Q_PROPERTY(double continuousEndSeconds READ continuousEndSeconds WRITE setContinuousEndSeconds NOTIFY
                   continuousRangeChanged)
    Q_PROPERTY(QString continuousStartText READ continuousStartText NOTIFY continuousRangeChanged)
    Q_PROPERTY(QString continuousEndText READ continuousEndText NOTIFY continuousRangeChanged)
    Q_PROPERTY(double timeIntervalSeconds READ timeIntervalSeconds WRITE setTimeIntervalSeconds NOTIFY
                   continuousParametersChanged)
    Q_PROPERTY(int frameInterval READ frameInterval WRITE setFrameInterval NOTIFY continuousParametersChanged)
    Q_PROPERTY(
        bool outputLongImage READ outputLongImage WRITE setOutputLongImage NOTIFY outputLongImageChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool addingToListBusy READ addingToListBusy NOTIFY addingToListBusyChanged)
    Q_PROPERTY(bool exportingBusy READ exportingBusy NOTIFY exportingBusyChanged)
    Q_PROPERTY(bool canAddToList READ canAddToList NOTIFY canAddToListChanged)
    Q_PROPERTY(bool canExport READ canExport NOTIFY canExportChanged)
    Q_PROPERTY(QVariantList previewItems READ previewItems NOTIFY previewItemsChanged)
    Q_PROPERTY(int previewCount READ previewCount NOTIFY previewItemsChanged)

public:
    using ExportResult = tools::toimage::ExportResult;

    VideoToImageViewModel(FFmpegEnvironment *environment, FFprobeService *prober, QObject *parent = nullptr);
    // Stops and awaits the jobs still running, so none outlives the prober it uses.
    ~VideoToImageViewModel() override;

    double timelineSeconds() const { return m_timelineSeconds; }
    QString timelineText() const;
    QString captureMode() const { return m_captureMode; }
    QString continuousMode() const { return m_continuousMode; }
    QStringList continuousModeOptions() const;
    double singleCaptureTimeSeconds() const { return m_singleCaptureTimeSeconds; }
    QString singleCaptureTimeText() const;
    double continuousStartSeconds() const { return m_rangeStart; }
    double continuousEndSeconds() const { return m_rangeEnd; }
    QString continuousStartText() const;
    QString continuousEndText() const;
    double timeIntervalSeconds() const { return m_timeIntervalSeconds; }
    int frameInterval() const { return m_frameInterval; }
    bool outputLongImage() const { return m_outputLongImage; }
    // True while either an add or an export runs, so one binding covers both jobs.
    bool busy() const { return m_addingBusy || m_exportingBusy; }
    bool addingToListBusy() const { return m_addingBusy; }
    bool exportingBusy() const { return m_exportingBusy; }
    bool canAddToList() const { return m_canAdd; }
    bool canExport() const { return m_canExport; }
    QVariantList previewItems() const { return m_previewItems; }
    // Counts the preview items; m_previewSizes is kept in the same order, so an index means the
    // same frame in both.
    int previewCount() const { return m_previewItems.size(); }
    QString previewFolder() const { return m_previewFolder; }

    static QString settingsFilePath();

    Q_INVOKABLE void setSourceFromUrl(const QString &sourceUrlOrPath);
    Q_INVOKABLE void stepTimeline(double deltaSeconds);
    Q_INVOKABLE void addToExportList();
    Q_INVOKABLE void exportImages();
    Q_INVOKABLE void exportList();
    Q_INVOKABLE void clearPreviewItems();
    Q_INVOKABLE void removePreviewAt(int index);

public slots:
    void setTimelineSeconds(double seconds);
    void setCaptureMode(const QString &mode);
    void setContinuousMode(const QString &mode);
    void setSingleCaptureTimeSeconds(double seconds);
    void setContinuousStartSeconds(double seconds);
    void setContinuousEndSeconds(double seconds);
    void setTimeIntervalSeconds(double seconds);
    void setFrameInterval(int frames);
    void setOutputLongImage(bool enabled);

signals:
    void timelineSecondsChanged();
    void captureModeChanged();
    void continuousModeChanged();
    void singleCaptureTimeSecondsChanged();
    void continuousRangeChanged();
    void continuousParametersChanged();
    void outputLongImageChanged();
    void busyChanged();
    void addingToListBusyChanged();
    void exportingBusyChanged();
    void canAddToListChanged();
    void canExportChanged();
    void previewItemsChanged();
    void exportBatchFinished(bool success, const QString &message);

private:
    QStringList queuePaths() const;
    void updateActionStates() override;
    void probeSourceAsync();
    void onProbeFinished(const FFprobeService::MediaInfo &info) override;
    void onSourceAbsent() override;
    // A successful add lists its files with one header size per file in the same order, which lets
    // the sizes stay aligned with the queued items without reading the files again.
    void onAddFinished(const ExportResult &result);
    // consumedPaths names only the queue files that were copied or stitched; when some copies
    // fail, those files are left out and stay in the queue.
    void onExportFinished(const ExportResult &result);
    void switchLongImageOff();
    // Re-checks the long image against the queue; switches it off with reasonText when the
    // queue has no images, or with the over-limit text. True when it stays on.
    bool recheckLongImage(const QString &noImagesText, QString *statusText);
    bool setRangeInternal(double start, double end);

    double m_timelineSeconds = 0;
    // "single" is the value runAdd checks for; any other capture mode renders a series of frames.
    QString m_captureMode = QStringLiteral("single");
    // A series counts as by time unless its mode is "frame_interval" or "all_frames", so this
    // default samples the range at the time interval.
    QString m_continuousMode = QStringLiteral("time_interval");
    // A single frame's preview name ends in its whole time: 3725.6 seconds gives "_01-02-05", and
    // 0 or less gives "_00-00-00".
    double m_singleCaptureTimeSeconds = 0;
    // The range ends may be in either order: seriesTimes sorts them and clamps them at 0, so a
    // start of 12 and an end of 4 render 8 seconds from 4.
    double m_rangeStart = 0;
    double m_rangeEnd = 0;
    // seriesTimes raises any interval below kMinShownInterval to that minimum; each image is then
    // numbered by its time, and a time with no frame leaves a gap in the numbers.
    double m_timeIntervalSeconds = 1.0;
    // With "frame_interval", the select filter keeps frames whose index is a multiple of this
    // value, taken as at least 1: 5 keeps frames 0, 5, 10 and so on.
    int m_frameInterval = 5;
    // A long-image export stitches every queued file that still exists into one image under a free
    // "export_long" name; it is refused when the estimate is over the format's limit.
    bool m_outputLongImage = false;
    // The queued frames' sizes, in the order of the preview items.
    QVector<QSize> m_previewSizes;
    bool m_addingBusy = false;
    bool m_exportingBusy = false;
    bool m_canAdd = false;
    bool m_canExport = false;
    QString m_previewFolder;
    QVariantList m_previewItems;
};
