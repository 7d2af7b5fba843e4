// The settings files in QSettings' INI form ("player.ini", "sensors_state.ini", the
// files the QML documents keep their groups in): one copy of each file in the process, which every
// owner of a group in it reads and changes, and one writer thread per file (DeferredFileWriter)
// that makes this process's changes in the file as it stands then: a key the process did not
// change keeps what another copy of the program, an earlier release or a hand edit put there. So
// the GUI thread never waits for the disk, and never for Qt's lock on a file that a thread of
// another owner holds while its sync waits for the disk. The quit and an end that runs no teardown
// wait for the writers as they wait for the list.
#pragma once

#include "core/DeferredFileWriter.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace app {
namespace settingswrites {

// The keys of the file at path ("group/key", as QSettings names them) with their values, as this
// process keeps them: read from the file (checked first, checkedStateFile) by readBeforeWindow or
// at the first call for that path, with every change made since. Only that first call waits for
// the disk. Any thread; the GUI thread never reads the file itself: a thread of its own does, and
// when that read takes longer than a bounded wait the GUI thread gets no keys (the defaults), logged.
QVariantMap values(const QString &path);

// Start-up, before the first window: makes the application-data folder and reads every settings
// file the program keeps there, and moreFiles, into their copies, so that the GUI thread's reads
// later come from memory. Files already read are left as they are.
void readBeforeWindow(const QStringList &moreFiles = {});

// Changes this process's copy of the file at path (read first, as values() reads it) and hands
// the keys the edit set or removed to the file's one writer thread; returns at once. The writer
// reads the file again under QSettings' lock file, makes the changes waiting by then in it, and
// replaces it atomically (one sync); a key whose value keeps its text is no change. owner names
// the writer in the log ("[PlayerSettings]") when its change is the file's first. Once finishAll or finish
// was told noMore, changes stay in memory only. On the GUI thread, with a file whose first read outlasts the
// bounded wait (see values), edit runs once the read ends, over what was read: it owns what it captures.
void change(const QString &path, const QString &owner, const std::function<void(QVariantMap &)> &edit);

// Removes every key of the groups given, before an owner puts its groups in afresh: keys the
// program does not know leave its own groups; other groups stay as they are.
void removeGroups(QVariantMap &values, const QStringList &groups);

// Waits at most timeoutMs for what was handed over for the file at path: OnDisk when it is in the
// file (or nothing was), Failed when its last write failed, Waiting when it still waits for the
// disk. With noMore, that file takes no write after it. Any thread.
DeferredFileWriter::Outcome finish(const QString &path, int timeoutMs, bool noMore);

// The same for every file, at most timeoutMs in all; failedFiles, when given, gets each file
// whose last write failed. With noMore, no write is taken after it.
DeferredFileWriter::Outcome finishAll(int timeoutMs, bool noMore, QStringList *failedFiles = nullptr);

// For tests that change a file behind the process's back: once its writes are done, the next
// values() reads the file at path again.
void rereadForTests(const QString &path);

} // namespace settingswrites
} // namespace app
