// The child processes the program runs (ffmpeg, ffprobe) and the files they write that only a
// finished job keeps. A quit the ordinary way stops every job, and each job removes its own files;
// an end that skips that teardown (the display gone, exit() from a library) ends them here, so
// that no child outlives the program and no half-written file stays behind.
#pragma once

#include <QtGlobal>

#include <functional>

class QString;

namespace app {

// Held by whoever starts a child, from before the start until the child has been waited for.
class ChildProcessRecord
{
public:
    ChildProcessRecord() = default;
    ~ChildProcessRecord(); // the child must have been waited for by now
    ChildProcessRecord(const ChildProcessRecord &) = delete;
    ChildProcessRecord &operator=(const ChildProcessRecord &) = delete;

    // Calls start, which starts the child and returns its process id (0 or less: none started),
    // with the records held, so that an end of the program never falls between the start and the
    // record. Once the program is being ended that way, returns false without calling start.
    bool start(const std::function<qint64()> &start);

private:
    qint64 m_pid = 0;
};

// A file a child writes that only the job's success keeps. The job keeps or removes it itself;
// an abrupt end removes it. A path named as temporary outputs are (LeftoverOutputs.h) is also
// noted by folder and name in the list of leftovers, for the next start to sweep should the
// process end without either; the record's end (not the end's) takes it off again.
class TemporaryOutputRecord
{
public:
    enum class Match {
        File,   // the file at the path
        Prefix, // every file of the path's folder whose name begins with the path's file name
        Folder, // the folder at the path with the files directly in it
    };
    // How the list of leftovers names the output: each noted there costs a write and a sync of
    // the list under its one lock, which every record of every job takes.
    enum class Listing {
        UntilItGoes, // from the record's start to its end
        // Once for the rest of the run: a prefix (with an id of the run's own) that covers many
        // short-lived outputs of one folder, each later one without a write.
        ForTheRun,
        // Never: a folder of the program's own, whose clean-up takes what a crash leaves there.
        OwnFolder,
    };
    explicit TemporaryOutputRecord(const QString &path, Match match = Match::File,
                                   Listing listing = Listing::UntilItGoes);
    ~TemporaryOutputRecord();
    TemporaryOutputRecord(const TemporaryOutputRecord &) = delete;
    TemporaryOutputRecord &operator=(const TemporaryOutputRecord &) = delete;

private:
    quint64 m_id = 0;
};

// Kills every recorded child, waits for them to be gone (reaped), then removes the recorded
// files in a process of its own (see removeTemporaryOutputsLeftToTheEnd); no child starts through
// a record afterwards. waitMs bounds the whole call: the wait for a start that holds the records,
// the wait for the children and the wait for the removal. For an end of the process that runs no
// teardown: it is called once, right before _exit. Returns how many children it killed;
// outputsRemoved, when given, tells whether the removal ended within the bound.
int endChildProcesses(int waitMs, bool *outputsRemoved = nullptr);

// The end of the program has begun (the quit): from now on a job's temporary output is not
// removed on the job's own thread, and a record that goes keeps its file recorded, for the end to
// remove. An unlink on a frozen disk or a hard-mounted share that does not answer sleeps
// uninterruptibly, and a thread of the process asleep there keeps the whole process from ending,
// even a SIGKILL or an _exit: no call of the end may make one. Any thread; for good.
void leaveTemporaryOutputsToTheEnd();
bool temporaryOutputsLeftToTheEnd();

// A job's removal of one of its temporary outputs (a file its record covers). Until the end has
// begun: on the calling thread, true when the file is gone. Afterwards false at once: the file is
// the end's to remove.
bool removeTemporaryOutput(const QString &path);

// Removes every recorded file (the running jobs' and those left to the end) in a child process
// that runs a shell, and waits for it at most waitMs. The removal that does not end in time is
// left running, asleep in its disk instead of this process, which may then end; what it has not
// removed when the program is started again is the next start's sweep's (LeftoverOutputs.h). The
// child is a program of its own, not a copy of this one: left behind, it holds none of this
// process's memory or descriptors (the single-instance lock among them). True when it ended in
// time.
bool removeTemporaryOutputsLeftToTheEnd(int waitMs);

// How many children and files are recorded: a job that ended, however it ended, leaves none.
int recordedChildProcessCount();
int recordedTemporaryOutputCount();

// Whether a record alive now is for the temporary output with this id (LeftoverOutputs.h): the
// sweep of an earlier run's leftovers never takes what this run writes.
bool temporaryOutputRecordedWithId(const QByteArray &id);

} // namespace app
