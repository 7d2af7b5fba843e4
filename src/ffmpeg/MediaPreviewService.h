// Per-file previews for the pages: 320x180 thumbnail, duration, 4K/8K tag and a damaged-file flag,
// built on the thread pool with ffprobe and ffmpeg.
#pragma once

#include "tasks/PoolJob.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>

class MediaPreviewService : public QObject
{
    Q_OBJECT
public:
    explicit MediaPreviewService(QObject *parent = nullptr);
    // Kills the ffmpeg/ffprobe runs of its jobs and waits for them (bounded); no previewReady after.
    ~MediaPreviewService() override;

    // A file of a list: its preview waits its turn behind the others, in the pool's bulk lane.
    Q_INVOKABLE QVariantMap previewForFile(const QString &sourcePath);
    // The file just opened in the player, which the user waits for: its preview starts at once.
    // The file opened before, which the user has left, loses its preview: a run not started is
    // dropped, a running one has its child killed, and no answer of it comes. An empty path
    // leaves the file opened before with nothing opened.
    Q_INVOKABLE QVariantMap previewForOpenedFile(const QString &sourcePath);
    Q_INVOKABLE void setPlaybackActive(bool active);

    // Runs ffprobe and ffmpeg once on a pool thread, so that the first preview finds them loaded;
    // returns at once. The quit waits for it, once stopWarmup has cut it short.
    void warmup();
    // The quit began: the warm-up's runs are killed, and its job ends at once.
    void stopWarmup();
    // Deletes the thumbnails of every file not in sourcePaths and forgets their previews.
    void cleanupCacheBySourcePaths(const QStringList &sourcePaths);
    // The same, the folder's part on a worker (the pool's waits bound it); returns at once.
    void cleanupCacheInBackground(const QStringList &sourcePaths);
    int recommendedIdleConcurrency() const;

    int runningJobCount() const { return m_running; }
    int maxConcurrentJobs() const { return m_maxConcurrent; }

    // Building blocks of the pool job. They touch no service object and may run on any thread;
    // a set cancel flag kills the child process in progress.
    static QString normalizeSourcePath(const QString &sourcePath);
    static QString previewCacheDirectory();
    static QString cacheFilePathForSource(const QString &key);
    // The head of every thumbnail name of a source (its MD5 in hexadecimal).
    static QString sourceDigest(const QString &key);
    static QVariantMap defaultPreview(bool loading);
    static QString formatDuration(qint64 seconds);
    static QVariantMap buildPreview(const QString &key, const std::atomic_bool *cancel = nullptr);
    static qint64 readDurationSeconds(const QString &source, const std::atomic_bool *cancel = nullptr);
    static qint64 readDurationSecondsFromPacketPts(const QString &source, const QString &selector,
                                                   const std::atomic_bool *cancel = nullptr);
    static QString extractThumbnail(const QString &source, const QString &thumbnailPath,
                                    qint64 durationSeconds, const std::atomic_bool *cancel = nullptr);
    static QString readVideoQualityTag(const QString &source, const std::atomic_bool *cancel = nullptr);
    // Duration and quality tag from one ffprobe run; false when that run gave no readable answer
    // (the duration is then 0, as readDurationSeconds would give, and the tag unknown).
    static bool readDurationAndQualityTag(const QString &source, const std::atomic_bool *cancel,
                                          qint64 *durationSeconds, QString *qualityTag);
    static QString qualityTagForSize(int width, int height);
    static bool isLikelyCorruptedMedia(const QString &source, qint64 durationSeconds);
    static void runVersionProbe(const std::atomic_bool *cancel = nullptr);
    static QString ffmpegExecutablePath();
    static QString ffprobeExecutablePath();

signals:
    void previewReady(const QString &sourcePath, const QVariantMap &preview);

private:
    static QSet<QString> keptSourceDigests(const QStringList &sourcePaths);
    // Deletes the thumbnails of every source not in keptSources and the older one of a source
    // with two; returns the files kept. Any thread.
    static QSet<QString> cleanCacheFolder(const QSet<QString> &keptSources);
    static bool runDurationProbe(const QString &source, const QString &entries,
                                 const std::atomic_bool *cancel, QJsonObject *root);
    static qint64 durationFromProbe(const QString &source, const QJsonObject &root,
                                    const std::atomic_bool *cancel);
    QVariantMap previewIn(pooljob::Lane lane, const QString &sourcePath);
    void checkThumbnail(pooljob::Lane lane, const QString &key, const QString &thumbnail);
    void requestPreview(pooljob::Lane lane, const QString &key);
    void schedulePendingRequests();
    void startPreview(pooljob::Lane lane, const QString &key);
    void handlePreviewReady(pooljob::Lane lane, const QString &key, const QVariantMap &preview);
    // Cancels the opened files' previews other than keptKey's.
    void leaveOpenedFiles(const QString &keptKey);
    // Keeps job for the destructor's wait, forgetting the jobs that have ended.
    void trackJob(PoolJob job);

    QHash<QString, QVariantMap> m_previewCache;
    QSet<QString> m_queuedKeys;
    // The previews whose thumbnails a worker is looking for on the disk.
    QSet<QString> m_checkingKeys;
    // The opened files' previews in the interactive lane (never counted in m_running), each
    // with a cancel flag of its own: the user leaves one file at a time.
    struct OpenedRun
    {
        PoolJob job;
        std::shared_ptr<std::atomic_bool> cancel;
    };
    QHash<QString, OpenedRun> m_openedRuns;
    // The file open in the player now, as previewForOpenedFile last named it.
    QString m_openedKey;
    QStringList m_pending;
    int m_running = 0;
    int m_maxConcurrent = 1;
    bool m_playbackActive = false;
    // Shared with the pool jobs, which may outlive this object by a few milliseconds.
    std::shared_ptr<std::atomic_bool> m_cancel;
    std::shared_ptr<std::atomic_bool> m_warmupCancel;
    // The previews' jobs and the warm-up's, until they have ended.
    QList<PoolJob> m_jobs;
};
