// Whether an ffmpeg run read its whole source. ffmpeg ends with 0 when its input is cut while it
// reads it, so what happened to the source during the run decides instead: its read errors, and
// whether the file is still the one the job began with. A length the source states is no
// evidence: a VBR MP3 without a frame count, junk after the last frame or a joined recording make
// it a guess, often far longer than what the file holds.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace platform {
class FileWriteWatch;
}

namespace tools {

// ffmpeg's standard error says the input given as inputArgument could not be read to its end: an
// MP4 index points past the end of the file ("partial file"), or reading failed and ffmpeg took
// that for the end of the input (a line "<input>: <error>"). A decoder's complaint about a
// damaged frame is not one: recordings that start between key frames print those by the hundred
// and still convert whole.
bool reportsSourceReadError(const QByteArray &standardError, const QString &inputArgument);

// A file as it stands at one moment (through links, as ffmpeg opens it): enough to tell that it
// was cut, grown, rewritten or replaced by another file since.
struct SourceFileState
{
    bool exists = false;
    qint64 sizeBytes = -1;
    qint64 modifiedNs = 0;
    // The status change time: every write, truncation or change of the file's times moves it,
    // and no user can set it back. A sync program that rewrites blocks in place and restores
    // the modification time ("rsync --inplace -t") leaves size, time and identity as they were
    // and moves only this. So do a hard link, a mode change and an extended attribute, which
    // leave the bytes alone: it counts only where no watch on the file's writes could be set.
    // 0 where the system does not say.
    qint64 statusChangedNs = 0;
    // Which file the name led to; 0 where the system does not say.
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const SourceFileState &other) const;
    bool operator!=(const SourceFileState &other) const { return !(*this == other); }
};

SourceFileState sourceFileState(const QString &path);

// What a watch on the source's writes saw over the run (platform::FileWriteWatch).
enum class SourceWrites {
    Unwatched, // no watch could be set: any status change may have been a write
    None,
    Seen,
};

// What changed between the two looks at the source, as "size 100 -> 40 bytes" and the like for
// the log line; empty when it is still the file the job began with, its bytes unwritten.
QString describeSourceChange(const SourceFileState &before, const SourceFileState &after,
                             SourceWrites writes = SourceWrites::Unwatched);

// A job's source, watched from before the job first reads it until it asks, on the thread that
// runs the job: whether the job still has the file it began with, its bytes as they were. Every
// tool that reads its source over a run asks through one of these. The file is judged, not its
// path: the watch holds it open, so a folder renamed or the name removed while ffmpeg reads
// leaves the bytes ffmpeg has as they were, and only another file at the name counts.
class SourceWatch
{
public:
    // Sets the watch on the file's writes, then opens the file and notes it as it stands: a write
    // between the two fails the job rather than slip by.
    explicit SourceWatch(const QString &path);
    ~SourceWatch();
    SourceWatch(const SourceWatch &) = delete;
    SourceWatch &operator=(const SourceWatch &) = delete;

    // What happened to the source since the watch began, for the log ("size 100 -> 40 bytes",
    // ...); empty when it is still the file the job began with, its bytes unwritten.
    QString change();
    // Why a finished ffmpeg run did not read the whole source: the read errors on its standard
    // error (the source given to it as inputArgument), or a change; empty when it did.
    QString incompleteRead(const QByteArray &standardError, const QString &inputArgument);

private:
    // The opened file as it stands now, with the identity of the file the path leads to when it
    // leads to one; the path's state where the file could not be opened.
    SourceFileState current() const;

    const QString m_path;
    std::unique_ptr<platform::FileWriteWatch> m_writes;
    int m_descriptor = -1;
    SourceFileState m_atStart;
};

} // namespace tools
