// The temporary outputs an end without any teardown left behind (SIGKILL, a crash, a folder that
// refused the job's own removal): each temporary output's folder is noted in a list in the data
// folder before the child that writes it starts, and the next start removes there the names the
// program makes, and nothing else.
#pragma once

#include <QByteArray>
#include <QString>

namespace app {

// What a temporary output's name carries: "<base>.__tvx_tmp__.<id>.part[.<suffix>]", and files
// named after it ("<that>.cover.png"). The id is a task's id (a UUID) or twelve hex digits.
QString temporaryOutputNameTail(const QString &id, const QString &suffix);

// The id in a temporary output's name, or the name itself when it is a job's working folder
// (a task id alone); empty for every other name, however like one it looks.
QByteArray temporaryOutputId(const QByteArray &name, bool workingFolder);

// A file a job writes into its working folder: "<base>_<milliseconds since the epoch>.<suffix>".
// The sweep removes no other name there.
QString workingFolderFileName(const QString &base, const QString &suffix);
bool isWorkingFolderFileName(const QByteArray &name);

// From now on every recorded temporary output's folder is noted in the list at listPath, on the
// disk before the record's constructor returns (so never on the GUI thread). Only the primary
// instance of a start calls this: the single-instance lock makes it the list's one writer.
void keepLeftoverOutputList(const QString &listPath);
// Where the program keeps that list: "temporary_outputs.json" in its data folder.
QString leftoverOutputListPath();

// For the records (ChildProcesses.h): folder holds temporary outputs, or jobs' working folders.
void noteLeftoverOutputFolder(const QByteArray &folder, bool workingFolders);

// How a sweep went, for the log and the tests.
struct LeftoverSweep
{
    int removed = 0;       // names removed
    int left = 0;          // names that could not be removed (a read-only folder): kept listed
    int folders = 0;       // folders looked into, each once however the list spells it
    bool finished = false; // false: the bound passed first; the folders not done stay listed
};

// Removes, in the folders the list names, the temporary outputs an earlier run left, except those
// of a record alive in this process. Never follows a link, and removes only regular files (and a
// job's working folder with the files in it) that belong to this user. Runs on the calling thread
// within boundMs (a call stuck in the kernel aside); the list keeps the folders still holding
// something. keepLeftoverOutputList first.
LeftoverSweep sweepLeftoverOutputs(int boundMs);

// The same on a thread of its own that nothing waits for: a folder on a dead network share may
// hold a call for ever, and no start or quit waits on that.
void startLeftoverOutputSweep(int boundMs);
// Whether that sweep has ended, waiting at most timeoutMs: for the tests.
bool waitForLeftoverOutputSweep(int timeoutMs, LeftoverSweep *result = nullptr);

inline constexpr int kLeftoverSweepBoundMs = 20000;

} // namespace app
