// When the X server goes away (a logout), Qt's platform plugin ends the process with exit() on
// whichever thread meets the broken connection first: the GUI thread, or a window's render thread
// inside Xlib. exit() then destroys static objects while the other threads still use them: a
// crash, or warnings and exit code 1. While an instance lives, an exit() on a watched thread ends
// the process this program's way instead: the save it was given runs, then _exit(kExitCode), so
// no destructor runs under threads that still hold Qt objects.
#pragma once

#include <QObject>

#include <functional>

namespace app {

class DisplayLossExit : public QObject
{
    Q_OBJECT
public:
    // The session ended and what the user has is on the disk: the same code as a quit by SIGHUP
    // or SIGTERM, which also end the program the orderly way.
    static constexpr int kExitCode = 0;

    // On the GUI thread, which it watches from now on; save runs on the GUI thread unless that
    // thread cannot be reached (see the .cpp). Only one instance may live at a time.
    explicit DisplayLossExit(std::function<void()> save, QObject *parent = nullptr);
    // The ordinary return from main runs the usual teardown again.
    ~DisplayLossExit() override;

    // Watches the calling thread until its QThread finishes: an exit() on it ends the process as
    // above. Each window's render thread is watched through the application's event filter.
    static void watchCurrentThread();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_save;
};

} // namespace app
