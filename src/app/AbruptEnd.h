// The end of the process that runs no teardown. It comes when the X server goes away (a logout:
// Qt's X plugin and Xlib then call exit() on whichever thread meets the broken connection, and
// exit() would destroy static objects under the threads that still use them), when a second quit
// signal comes while the quit runs, when the quit outlives its bound, and when a later start finds
// the display gone before Qt has noticed. Each ends the process the same way, in one function:
// no later start is told its file was taken any more, the last changes go to their writers, every
// child process is killed and its unfinished files removed by a process of its own (which a frozen
// disk may keep, not this one), the files being written get the rest of one bound to reach the
// disk, then _exit.
//
// One state, under the end's lock:
//   Off       no instance lives: exit() is the ordinary end.
//   Running   an instance lives; any entry above begins the end.
//   Ending    an end is under way on one thread, which holds the lock until its _exit: every other
//             thread that would end the process, or tear the instance down, waits there.
//   TornDown  main has gone past the instance (the application's end then closes the display's
//             connection): nothing is owed any more, and a lost display still ends the process
//             with the display's code, the children killed, without the static destructors.
// Running is left once, for Ending or TornDown; Ending is never left. So the process ends at most
// once, by one thread, and what the end calls into (the single-instance service, the list and its
// writer) lives until that end's _exit.
#pragma once

#include "app/DisplayConnection.h"

#include <QDeadlineTimer>
#include <QString>

#include <functional>
#include <thread>

namespace app {

// What an end still owes before the process goes, called on the thread that ends it, any thread:
// first at once (no start is told its file was taken any more; the last changes go to their
// writers), then a wait within what is left of the end's bound, then the last step before _exit.
class EndDebts
{
public:
    virtual ~EndDebts() = default;
    // A quit signal came: no start is told its file was taken from now on, whatever the GUI
    // thread is doing. Called on the end's own thread, under the end's lock.
    virtual void refuseAtOnce() {}
    virtual void settleAtOnce() = 0;
    // True when what is owed reached the disk by the deadline.
    virtual bool waitUntil(const QDeadlineTimer &deadline) = 0;
    virtual void beforeExit(const QDeadlineTimer &deadline) = 0;
};

class AbruptEnd
{
public:
    // The session ended and what the user has is on the disk: the same code as a quit by SIGHUP
    // or SIGTERM, which also end the program the orderly way. Any other exit() keeps its code.
    static constexpr int kDisplayLostCode = 0;
    // What Qt's X plugin and Xlib give exit() when the connection broke.
    static constexpr int kBrokenConnectionCode = 1;
    // The end's one bound: the children's end and the saves share it.
    static constexpr int kBoundMs = 5000;
    // The quit's, from its beginning to main's return: what still runs or waits for the disk then
    // is ended as above, so a quit ends within both bounds together, whatever its disk does.
    static constexpr int kQuitBoundMs = 10000;

    // Whether the display is gone; asked on the thread that ends the process, inside exit().
    using DisplayGone = std::function<bool()>;

    // On the GUI thread, once the application (and so its display connection) exists; the GUI
    // thread is watched from now on. Only one instance may live at a time.
    AbruptEnd();
    // The same with another judge of whether the display is gone, for tests.
    explicit AbruptEnd(DisplayGone displayGone);
    // TornDown. An end already under way on another thread is not cut short: this waits for it,
    // which ends the process.
    ~AbruptEnd();
    AbruptEnd(const AbruptEnd &) = delete;
    AbruptEnd &operator=(const AbruptEnd &) = delete;

    // What the end owes from now on (GUI thread); null: nothing but the children.
    void setDebts(EndDebts *debts);

    // Ends the process now, on any thread, unless it is not Running (then it returns at once).
    void endNow(int exitCode, const QString &reason);

    // The quit has begun (any thread; the first call counts): unless main returns within
    // kQuitBoundMs, the end's own thread ends the process with the quit's exit code. That thread
    // is the bound's one guard.
    void quitBegan();
    void setQuitExitCode(int code);
    // What is left of the quit's bound; forever before the quit.
    QDeadlineTimer quitDeadline() const;
    // Main's waits spent the quit's bound with work still owed: the guard ends the process, and
    // this waits for it (without an end's thread of its own, it ends the process here).
    void waitForTheBoundsEnd();

    // For the single-instance intake, on its thread, before a file is taken: false once the
    // display's server has hung up, which also begins the end on the end's own thread.
    bool displayStillThere() const;

    // A quit signal that came while the quit runs ends the process this way, from the end's own
    // thread. Only async-signal-safe calls: for a signal handler. False when no instance lives
    // (the caller then keeps the signal's default action).
    static bool requestFromSignalHandler(int signalNumber);
    // The first quit signal: the end's own thread refuses later starts and begins the quit's
    // bound at once, as the GUI thread may be held (a disk sync) long before its event loop reads
    // the signal. For a signal handler; false when no instance lives.
    static bool quitSignalFromSignalHandler();

    // Watches the calling thread until its QThread finishes: an exit() on it while Running ends
    // the process as above. Qt's X plugin calls exit() on the GUI thread itself; the threads that
    // talk to the display through Xlib (the windows' render threads, a library's own) reach the
    // end through Xlib's handler, before their exit().
    static void watchCurrentThread();

private:
    void runRequests();

    DisplayConnection m_connection; // the display's connection when the instance was made
    int m_requests[2] = {-1, -1};   // the end's own thread reads what the other entries ask
    std::thread m_requestThread;
};

} // namespace app
