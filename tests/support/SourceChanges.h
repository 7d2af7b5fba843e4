// What other programs do to a file a job reads: those that leave its bytes as they were (another
// reader, "touch -a", a mode, a hard link, an extended attribute) and those that change them (a
// cut, an in-place rewrite that puts the times back, a file renamed over it, a write through a
// shared mapping). Tests of every tool that checks its source take their rows from here.
#pragma once

#include <QList>
#include <QString>

namespace tvxtest {

struct SourceChange
{
    const char *tag;  // the data row's name
    const char *name; // what applySourceChange does
    bool changesBytes;
};

// Every change, those that keep the bytes first.
QList<SourceChange> sourceChanges();

// Sets the file's access and modification times an hour back, so that a write now, whatever the
// clock's step, moves the modification time. False when it could not.
bool ageFileTimes(const QString &path);
// A private copy of the file fixture at path (folders made) with its times an hour back: a source
// a test may change. Empty when it could not be made.
QString agedCopy(const QString &fixture, const QString &path);

// Does change (a SourceChange's name) to the file at path; the hard link and the file renamed over
// it are made beside it. False with *why set when it could not be done; *skipped is set when the
// file system refuses it (extended attributes), which is no fault of the test.
bool applySourceChange(const QString &change, const QString &path, QString *why, bool *skipped = nullptr);

// Writes at scriptPath a stand-in for ffmpeg that says it started (the file "started" in
// signalFolder, which it makes), waits for "go" there, then runs the real ffmpeg with its
// arguments, or fails as ffmpeg does on bytes it cannot read when "fail" is there too: a test
// changes a job's source between the job's own look at it and ffmpeg's read. Empty when there is
// no real ffmpeg.
QString writeHeldFFmpeg(const QString &scriptPath, const QString &signalFolder);
// Waits until the held ffmpeg started (the limit only catches a hang).
bool heldFFmpegStarted(const QString &signalFolder);
void releaseHeldFFmpeg(const QString &signalFolder);

} // namespace tvxtest
