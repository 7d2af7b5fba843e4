// The temporary outputs an end without any teardown left behind (SIGKILL, a crash, a folder that
// refused the job's own removal): each temporary output's exact name is noted in a list in the
// data folder before the child that writes it starts, and the next start removes what the list
// names, and nothing else. A name alone proves nothing: a user's file may look like one of ours.
#pragma once

#include <QByteArray>
#include <QString>

namespace app {

// What a temporary output's name carries: "<base>.__tvx_tmp__.<id>.part[.<suffix>]", and files
// named after it ("<that>.cover.png"). The id is a task's id (a UUID) or twelve hex digits.
QString temporaryOutputNameTail(const QString &id, const QString &suffix);
// A fresh id of the second kind, for an output that is no task's.
QString newTemporaryOutputId();

// The id in a temporary output's name, or the name itself when it is a job's working folder
// (a task id alone); empty for every other name, however like one it looks.
QByteArray temporaryOutputId(const QByteArray &name, bool workingFolder);

// A name made from text of the user's (a source's name) as the final name of an output: the
// marker is altered, so that no finished output is ever named as a temporary one.
QString withoutTemporaryMarker(const QString &name);

// A file a job writes into its working folder: "<base>_<milliseconds since the epoch>.<suffix>".
// The sweep removes no other name there, and of those only the ones noted.
QString workingFolderFileName(const QString &base, const QString &suffix);
bool isWorkingFolderFileName(const QByteArray &name);

// From now on every recorded temporary output is noted in the list at listPath by its folder and
// name, on the disk before the record's constructor returns (so never on the GUI thread). Only the
// primary instance of a start calls this: the single-instance lock makes it the list's one writer.
// What the list holds that this release does not understand (a later release's entries, fields,
// the folders an earlier release listed) is written back as it was.
void keepLeftoverOutputList(const QString &listPath);
// Where the program keeps that list: "temporary_outputs.json" in its data folder.
QString leftoverOutputListPath();

// For the records (ChildProcesses.h): what a record covers, named as the program names it.
enum class LeftoverKind {
    File,          // the file name in folder
    Prefix,        // every file of folder whose name begins with name
    WorkingFolder, // the job's working folder name in folder, with the files noted in it
    WorkingFile,   // the file name in folder, a working folder noted by this run: noted as the
                   // job writes it, forgotten with the folder
};
// How long the list names an output.
enum class LeftoverNote {
    UntilForgotten, // until its record goes (forgetLeftoverOutput)
    // For the rest of the run: a name that covers many short-lived outputs of one folder (a
    // prefix with an id of the run's own). Noted again, it costs no write; the next start's
    // sweep takes what a crash left under it, and the entry.
    ForTheRun,
};
// Notes the output in the list (a name the program does not make is not noted) and returns the
// folder as the list keeps it, links resolved, for forgetLeftoverOutput: the folder is looked up
// once, and a folder that resolves otherwise by the record's end (a link changed, a share gone)
// is still forgotten. Empty when nothing was noted.
QByteArray noteLeftoverOutput(const QByteArray &folder, const QByteArray &name, LeftoverKind kind,
                              LeftoverNote note = LeftoverNote::UntilForgotten);
// The record went with its output removed or kept: the list forgets it at its next write, and a
// later start finds nothing under the name. listedFolder: what noteLeftoverOutput returned.
void forgetLeftoverOutput(const QByteArray &listedFolder, const QByteArray &name, LeftoverKind kind);

// How a sweep went, for the log and the tests.
struct LeftoverSweep
{
    int removed = 0;       // names removed
    int left = 0;          // names that could not be removed (a read-only folder): kept listed
    int folders = 0;       // folders looked into, each once however the list spells it
    bool finished = false; // false: the bound passed first; the entries not done stay listed
};

// Removes the temporary outputs an earlier run noted in the list and left, except those of a
// record alive in this process. Never follows a link, and removes only regular files (and a job's
// working folder with the files noted in it) that belong to this user and that nothing changed
// since this start. Runs on the calling thread within boundMs (a call stuck in the kernel aside);
// the list keeps the entries still holding something. keepLeftoverOutputList first.
LeftoverSweep sweepLeftoverOutputs(int boundMs);

// The same on a thread of its own that nothing waits for: a folder on a dead network share may
// hold a call for ever, and no start or quit waits on that.
void startLeftoverOutputSweep(int boundMs);
// Whether that sweep has ended, waiting at most timeoutMs: for the tests.
bool waitForLeftoverOutputSweep(int timeoutMs, LeftoverSweep *result = nullptr);

inline constexpr int kLeftoverSweepBoundMs = 20000;

} // namespace app
