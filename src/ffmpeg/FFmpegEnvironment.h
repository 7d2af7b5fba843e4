// Where the ffmpeg and ffprobe programs are: a root folder first (a program there only when it
// runs here), then the search path.
#pragma once

#include <QString>

class FFmpegEnvironment
{
public:
    // The folder "ffmpeg" beside the executable.
    FFmpegEnvironment();
    explicit FFmpegEnvironment(const QString &rootDirectory);

    QString rootDirectory() const { return m_rootDirectory; }
    void setRootDirectory(const QString &rootDirectory);

    // Looked up afresh at every call: a program added or removed at run time is noticed.
    QString ffmpegExecutablePath() const;
    QString ffprobeExecutablePath() const;
    bool hasFFmpegExecutable() const;
    bool hasFFprobeExecutable() const;
    bool ready() const;

    // The answers of the last lookup above, made on any thread, for this root (both programs
    // taken as there before any): what the GUI thread shows, which never looks on the disk
    // itself. Every run looks again before it starts, so a program gone since fails the run.
    bool readyAsLastSeen() const;
    bool hasFFmpegAsLastSeen() const;

private:
    QString m_rootDirectory;
};
