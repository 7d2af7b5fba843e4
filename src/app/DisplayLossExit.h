// When the X server goes away (a logout), Qt's platform plugin ends the process with exit() on
// whichever thread meets the broken connection first: the GUI thread, or a window's render thread
// inside Xlib. exit() then destroys static objects while the other threads still use them: a
// crash, or warnings and exit code 1. While an instance lives, an exit() on a watched thread ends
// the process this program's way instead: every child process is killed and its temporary files
// removed, the files being written reach the disk (within a bound), then _exit, so no destructor
// runs under threads that still hold Qt objects.
#pragma once

#include <QObject>

#include <functional>

namespace app {

class DisplayLossExit : public QObject
{
    Q_OBJECT
public:
    // The session ended and what the user has is on the disk: the same code as a quit by SIGHUP
    // or SIGTERM, which also end the program the orderly way. Any other exit() keeps its code.
    static constexpr int kExitCode = 0;
    // What Qt's X plugin and Xlib give exit() when the connection broke.
    static constexpr int kBrokenConnectionCode = 1;

    // Waits at most the given time for the files the program keeps (the play list's writer) and
    // says whether they got there. It runs on the thread that exits, any thread: it must read
    // nothing that another thread changes.
    using WaitForSaves = std::function<bool(int timeoutMs)>;

    // What the end calls, on the thread that exits.
    struct Ending
    {
        WaitForSaves waitForSaves;
        std::function<bool()> displayGone;
    };

    // On the GUI thread, which it watches from now on, once the application (and so its display
    // connection) exists. Only one instance may live at a time.
    explicit DisplayLossExit(WaitForSaves waitForSaves, QObject *parent = nullptr);
    // The same with another judge of whether the display is gone, for tests.
    DisplayLossExit(WaitForSaves waitForSaves, std::function<bool()> displayGone, QObject *parent = nullptr);
    // The ordinary return from main runs the usual teardown again. An end already under way on
    // another thread is not cut short: this waits for it, which ends the process (within the
    // bounds of its waits for the children and the saves).
    ~DisplayLossExit() override;

    // Watches the calling thread until its QThread finishes: an exit() on it ends the process as
    // above. Each window's render thread is watched through the application's event filter.
    static void watchCurrentThread();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ending m_ending;
};

} // namespace app
