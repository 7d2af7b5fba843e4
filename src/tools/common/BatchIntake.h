// The intake every batch tool shares, whatever its task type: sources taken from files and
// folders (normalised, checked, duplicates skipped), each new row probed in the background, an
// inconclusive probe asked again a little later, a file the probe cannot read marked damaged, and
// a readable one the tool cannot take marked with the tool's reason.
// A probe's answer finds its row by the task's id: a row removed meanwhile is left alone, and
// its task may be gone.
#pragma once

#include "ffmpeg/FFprobeService.h"
#include "tasks/PoolJob.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class BackgroundTask;

namespace tools {

class TaskListBase;

class BatchIntake : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        // "[FormatConvert]" and the like; empty: the intake logs nothing.
        QString logTag;
        // Which sources the tool takes.
        std::function<bool(const QString &path)> acceptsPath;
        // Whether a readable source must also report a duration to count as sound.
        std::function<bool(const QString &path)> durationRequired;
        // Readable sources the tool cannot take: such a row shows the catalog text of refusalKey in
        // place of its size once probed, and is left to the tool not to run, as a damaged one.
        // Optional.
        std::function<bool(const FFprobeService::MediaInfo &info)> refusesSource;
        QString refusalKey;
        // Builds the task of path from the current choices and appends it to the list; null when
        // none was made. Unset: nothing can be added.
        std::function<BackgroundTask *(const QString &path)> appendTask;
    };

    BatchIntake(FFprobeService *prober, TaskListBase *list, Config config, QObject *parent = nullptr);

    // "文件损坏，无法解析", built anew from the catalog at every use.
    static QString damagedFileUnparseableText();
    // Absolute path with forward slashes; empty for a blank path.
    static QString normalizeLocalPath(const QString &path);
    // Supported files under folder, all levels, hidden files left out, sorted without case.
    static QStringList collectFiles(const QString &folder,
                                    const std::function<bool(const QString &)> &accepts);

    // Takes a local path or a "file:" URL; returns how many rows were added.
    int addFiles(const QStringList &fileUrls);
    // The same for a folder, walked on a worker (a share that does not answer holds the walk, not
    // the caller): its rows come in the walk's order when it answers, then folderAdded.
    void addFolder(const QString &folderUrl);
    bool addSourceFile(const QString &path);

signals:
    // A row was added, or a probe found a file damaged.
    void startActionChanged();
    // A row was added, or a probe result changed what a row shows.
    void listChanged();
    // The probe of path gave no answer this time (attempt counts from 1).
    void probeInconclusive(const QString &path, int attempt, const QString &errorText);
    // A folder's walk answered and its files were taken (accepted of them).
    void folderAdded(int accepted);

private:
    // A file the walk found: it existed, of size bytes, when the walk saw it.
    struct WalkedFile
    {
        QString path;
        qint64 size = 0;
    };
    static QList<WalkedFile> walkFolder(const QString &folder,
                                        const std::function<bool(const QString &)> &accepts);
    // The checks of addSourceFile once the path is known; size (-1: not known yet) only for the log.
    bool addExistingFile(const QString &path, qint64 size, const QString &sourcePath, pooljob::Lane lane);
    // A source picked alone is probed in the interactive lane, those of a list in the bulk lane.
    bool addSourceFileIn(const QString &sourcePath, pooljob::Lane lane);
    void resolveTaskMetadataAsync(const QString &taskId, const QString &path, int attempt,
                                  pooljob::Lane lane);

    FFprobeService *m_prober = nullptr;
    TaskListBase *m_list = nullptr;
    const Config m_config;
};

} // namespace tools
