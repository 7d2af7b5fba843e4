// The settings files that QSettings writes for owners other than the player engine
// ("sensors_state.ini", the groups the QML documents keep), each written on a thread of its own
// (DeferredFileWriter) so that the GUI thread never waits for the disk. The quit and an end that
// runs no teardown wait for them as they wait for the list and the engine's settings.
#pragma once

#include "core/DeferredFileWriter.h"

#include <QString>
#include <QStringList>

namespace app {
namespace settingswrites {

// Hands write over to the writer of the file at path for owner, made at the first write and never
// destroyed (an end that runs no teardown waits for it from whatever thread ends the process). A
// write not begun yet is replaced by the next one handed over: each carries every key its owner
// keeps. owner names the writer in the log ("[StartupState]"); a file may have writers of several
// owners, each writing its own groups. Once finishAll was told noMore, writes are dropped.
void submit(const QString &path, const QString &owner, DeferredFileWriter::Write write);

// Waits at most timeoutMs, in all, for every write handed over so far: OnDisk when each is in its
// file (or none was handed over), Failed when one's last write failed (failedFiles, when given,
// gets its file), Waiting when one still waits for the disk. With noMore, no write is taken after
// it. Any thread.
DeferredFileWriter::Outcome finishAll(int timeoutMs, bool noMore, QStringList *failedFiles = nullptr);

} // namespace settingswrites
} // namespace app
