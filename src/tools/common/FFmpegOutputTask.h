// Base of the queued tools that write one new file with ffmpeg: the temporary file beside the
// target, the run with progress and cancellation, and the commit to a name that is still free.
#pragma once

#include "tasks/BackgroundTask.h"
#include "tools/common/SourceWatch.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class FFmpegEnvironment;
class FFprobeService;

namespace tools {

class FFmpegOutputTask : public BackgroundTask
{
public:
    ~FFmpegOutputTask() override;

    // The source never changes over a task's life, so these need no lock on the tool's options.
    QString sourcePath() const;
    QString sourceFileName() const;
    // The source's size as the probe of the file found it, -1 before: read on the GUI thread,
    // where the disk is never asked.
    qint64 sourceFileSizeBytes() const { return m_sourceFileSizeBytes.load(); }
    void setSourceFileSizeBytes(qint64 bytes) { m_sourceFileSizeBytes.store(bytes); }
    // That size by the tool's own size rule; empty before the probe.
    QString sourceFileSizeText() const;
    // The upper-case suffix, or the tool's "unknown" text.
    QString sourceFormat() const;
    QString sourceResolution() const;
    // An empty resolution is ignored.
    void setSourceResolution(const QString &resolution);
    QString buildTemporaryOutputFilePath(const QString &finalPath) const;

    // Removes the temporary file of the current run, if any.
    void cleanupTemporaryOutput();

protected:
    // What differs between the tools in the shared getters: catalog keys and the size rule.
    struct ToolTexts
    {
        QString unknownFormatKey;
        QString outputDirectoryEmptyKey;
        QString outputDirectoryCreateFailedKey;
        QString (*formatFileSize)(qint64 bytes) = nullptr;
    };

    FFmpegOutputTask(const QString &taskId, const QString &toolId, const QString &sourcePath,
                     const ToolTexts &toolTexts);

    // tools::ensureOutputDirectory with this tool's texts.
    bool ensureOutputDirectoryExists(const QString &outputDirectory, QString *errorText) const;

    // Where the result goes; the commit searches a new free name with it when the chosen one
    // has been taken while ffmpeg ran.
    struct OutputTarget
    {
        QString directory;
        QString baseName;
        QString extension;
        QString sourcePath;
        QString finalPath;
        QString baseTail; // kept whole after the base name when a long name is shortened
    };

    // Each tool's own texts.
    struct RunTexts
    {
        QString cancelled;
        QString startFailed;
        QString failedFallback;
        QString commitFailed;
        // Why ffmpeg's finished file was refused by RunSpec::acceptOutput.
        QString rejected;
        // ffmpeg could not read the whole source (it was cut or changed while it read it).
        QString sourceIncomplete;
        std::function<QString(int percent)> progressMessage;
        // Called once the file sits under its final name, before the task is marked completed.
        std::function<QString(const QString &committedPath)> completedMessage;
    };

    struct RunSpec
    {
        QString program;
        QStringList arguments;
        qint64 durationSeconds = 0;
        OutputTarget target;
        RunTexts texts;
        // Called right after ffmpeg started.
        std::function<void()> onStarted;
        // Judges ffmpeg's finished file before it takes its final name; a refused file is removed
        // and the task fails with rejectedCode and texts.rejected. Unset, every file is taken.
        std::function<bool(const QString &temporaryPath)> acceptOutput;
        QString rejectedCode;
    };

    // The tool's own job, run by executeStart with the source watched from before anything
    // reads it (the probe included) until the job ends.
    virtual void executeRun() = 0;
    // The cancel flag of this task or of the job framework.
    bool cancelRequestedNow() const;
    // Handed to the prober so a cancel also kills a probe in progress.
    const std::atomic_bool *cancelFlag() const { return &m_cancelRequested; }
    QString temporaryOutputPath() const;
    void setTemporaryOutputPath(const QString &path);

    // Removes the temporary file and marks the task cancelled with text.
    void finishCancelled(const QString &text);
    // Removes the temporary file and marks the task failed.
    void finishFailed(const QString &errorCode, const QString &errorText);
    // finishFailed with the catalog text of textKey.
    void finishFailedWithKey(const char *errorCode, const char *textKey);

    // The ffmpeg environment for a run of sourcePath into outputDirectory; null, with the task
    // failed, when the source is blank, the folder unusable or ffmpeg missing.
    FFmpegEnvironment *checkRunInputs(FFprobeService *prober, const QString &sourcePath,
                                      const QString &outputDirectory, const char *sourceEmptyKey,
                                      const char *ffmpegUnavailableKey);
    // Takes the temporary name beside outputPath for this run and returns it; empty, with the
    // task ended, when either name is missing or a cancel came.
    QString prepareTemporaryOutput(const QString &outputPath, const char *outputPathInvalidKey,
                                   const char *temporaryPathInvalidKey);

    // The opening of every run's arguments: ffmpeg never waits for a key, prints no banner,
    // replaces the output (the task's own temporary file) and reports its progress as the
    // "key=value" lines on standard output that runAndCommit reads.
    static QStringList runArgumentsHead(const QString &sourcePath);

    // Runs ffmpeg and commits its output; ends the task in exactly one final state. ffmpeg exits
    // with 0 when its input is cut while it reads it: a run that reported read errors on the
    // source, or after which the source is no longer what it was when the job began, fails with
    // "source_incomplete" instead. A changed source also explains a failed run best: ffmpeg
    // may have stumbled on the new bytes before the end.
    void runAndCommit(const RunSpec &spec);
    // Writes the picture of the source's stream streamIndex to a file beside temporaryPath
    // ("jpg" copies a JPEG, "png" writes a PNG) and returns its path; empty, with nothing left
    // behind, when ffmpeg could not or a cancel came. The caller removes the file after the run.
    QString writeStreamImage(const QString &program, const QString &sourcePath, int streamIndex,
                             const QString &extension, const QString &temporaryPath);

    void executeStart() final;
    void executeCancel() override;
    virtual QString cancelledText() const = 0;

private:
    // Clears the state of a previous run and notes the source as it stands, which the run must
    // find unchanged at its end. Returns false, with the task marked cancelled, when a cancel
    // came before the job started: nothing may be created then.
    bool beginRun();
    // False when ffmpeg reported read errors of the source or the source changed during the run.
    bool sourceReadWhole(const QByteArray &standardError);
    // False when the source's bytes may have changed since beginRun.
    bool sourceUnchanged();

    const QString m_sourcePath;
    const ToolTexts m_toolTexts;
    // Made by beginRun, asked at the run's end, both on the worker running the job. The watch
    // holds a kernel queue, so it lives for the job only.
    std::unique_ptr<SourceWatch> m_sourceWatch;
    QString m_sourceResolution = QStringLiteral("Auto");
    // Guards the temporary path, and the choice between the commit and executeCancel on the GUI
    // thread. Never held across a call on the output's disk: the GUI thread takes it.
    mutable QMutex m_temporaryMutex;
    QString m_temporaryOutputPath;
    // The worker chose to commit: a cancel from then on comes too late.
    bool m_committing = false;
    std::atomic_bool m_cancelRequested{false};
    std::atomic<qint64> m_sourceFileSizeBytes{-1};
};

} // namespace tools
