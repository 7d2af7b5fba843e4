// Judging the calls a file system can hold that the preloaded shim recorded on a GUI thread
// (tests/support/preload_shim.c, TVX_SHIM_GUI_FS_LOG): which of them are the program's, which of
// those an allow-list admits, and a report of the rest by place, each with its stack. Shared by
// tst_guithreadfiles (one walk of the real program) and tvx_gui_fs_judge, which the test runner
// runs over the log of every GUI suite (tests/support/tvx-test-run.sh).
//
// Whose doing a call is. In a suite's own process the GUI thread is the test's main thread, and the
// test makes calls there itself (its fixtures, QTemporaryDir, ffmpeg's fixtures, Qt Quick Test
// loading the next document). A call is the test's own, and left out, when
//   - the work that made it, counted from the call out to the innermost place where the event loop
//     dispatched it (an event loop's run, a processEvents, posted events sent, a window-system
//     event such as a click handed to the windows), has a frame of code from the source tree's
//     tests/ folder: the test called it directly (a fixture written, a setter called from a test
//     function), not a timer, a reply or a click handled by the program; or
//   - its path is inside the source tree's tests/ folder (a test's own documents and data).
// Everything else is the program's: what its timers, replies and windows' events run, and what a
// test's click (QTest::mouseClick, TestCase.mouseClick) or a Qt Quick Test function (run by the
// event loop once the window shows) reaches in the page's documents and their C++ below them. The
// real program started by a suite records its own GUI thread into the same log; none of its
// frames are the tests'. What this leaves unjudged: the program's code that a C++ test function
// calls directly (not through an event, a click or the event loop), and a Qt Quick Test document
// whose test functions run while it loads; the same code is judged where a click, a timer or
// another suite's test function reaches it.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace guithreadcalls {

// One frame of a recorded stack: the module, the offset of its return address in it, and the
// functions there (the innermost first when some were inlined), each with its source file when
// the module has debug information.
struct Frame
{
    QString module;
    quint64 offset = 0;
    QString symbol; // the dynamic symbol's mangled name, or empty
    QStringList functions;
    QStringList files;
};

struct Call
{
    qint64 pid = 0;
    QString name;
    QString path;
    QString phase;
    QList<Frame> frames;
};

// The calls of a log, and the executable of each process that armed (by its pid).
QList<Call> readCalls(const QString &logPath, QMap<qint64, QString> *programs = nullptr);

// Names every frame: dynamic symbols through c++filt, the modules under ownFolder (and the
// others without a dynamic symbol) through their symbol tables and debug information (addr2line),
// inlined functions included. False when a tool is missing.
bool nameFrames(QList<Call> &calls, const QString &ownFolder);

// A function's name without its parameters.
QString bareName(const QString &function);

struct AllowedPlace
{
    QString function;
    QString reason;
};

// "<function> | <reason>" a line; "#" begins a comment. A name ending in "*" stands for every
// function whose name begins so; an absolute path (a fixed file of the system's disk) for the
// calls on that very file, wherever they are made.
QList<AllowedPlace> readAllowList(const QString &path, QString *error);

class Inspection
{
public:
    // programFolder: where the program's and the tests' modules are built; testSources: the
    // source tree's tests/ folder (empty: no frame is a test's).
    Inspection(const QString &programFolder, const QString &testSources = QString());

    // The frames of the work the innermost dispatch ran (see the header).
    static QList<Frame> innerFrames(const Call &call);
    // The test's own call (see the header).
    bool testsOwn(const Call &call) const;
    // The program's own functions among the dispatched frames, innermost first.
    QStringList ownFunctions(const Call &call) const;
    // The library function the program's code called to make the call.
    QString madeBy(const Call &call) const;
    // Where a call comes from: the outermost of the program's own functions, or the first
    // functions of a stack that has none.
    QString entry(const Call &call) const;
    // The whole stack, "module: function" a frame, the shim's left out.
    QStringList stack(const Call &call) const;
    const AllowedPlace *allowedBy(const Call &call, const QList<AllowedPlace> &allowed) const;

private:
    bool ownModule(const QString &module) const;
    QString m_programFolder;
    QString m_testSources;
};

struct Judgement
{
    int places = 0;
    QString report; // empty when nothing is left
};

// The program's calls that no allowed place admits, grouped by the place the program's code is
// entered, each chain of its functions with the calls made there and the process that made them.
Judgement judge(const QList<Call> &calls, const QList<AllowedPlace> &allowed, const Inspection &inspection,
                const QMap<qint64, QString> &programs = {});

} // namespace guithreadcalls
