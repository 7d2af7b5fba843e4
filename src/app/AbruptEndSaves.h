// What an end that runs no teardown still owes the user (AbruptEnd): no later start is told its
// file was taken any more, every file a start was told was taken reaches the list on the disk,
// the list's, the settings' and the account's last changes get the end's bound to get there, and no start
// is left with its message read and unanswered when the process goes.
#pragma once

#include "app/AbruptEnd.h"

#include <QStringList>

#include <memory>
#include <mutex>

class PlaylistModel;
class SingleInstanceService;

namespace app {

class AbruptEndSaves : public EndDebts
{
public:
    // Made once the hand-off has settled, before the list exists.
    explicit AbruptEndSaves(SingleInstanceService &singleInstance);
    AbruptEndSaves(const AbruptEndSaves &) = delete;
    AbruptEndSaves &operator=(const AbruptEndSaves &) = delete;

    // On the GUI thread: the list that exists from now on; null before it goes.
    void setList(PlaylistModel *list);

    // Later starts are refused; what was taken stays where it is (the inbox or the list), for the
    // quit or the end to save.
    void refuseAtOnce() override;
    // On the thread that ends the process, any thread; none calls another thread or waits for
    // anything but the writers. Refuses later starts, then has the list's writer (or, before the
    // list exists, a writer of its own on the list on the disk) take what was taken and not listed
    // yet as the last change.
    void settleAtOnce() override;
    // Waits until the deadline for the list's, the settings' and the account file's writers.
    bool waitUntil(const QDeadlineTimer &deadline) override;
    // The listening thread answers what it read and reads no more.
    void beforeExit(const QDeadlineTimer &deadline) override;

    // Both steps, for an end that is not the process's own (a start that stops before its window).
    bool finish(int timeoutMs);

private:
    struct Unlisted; // the files written into the list on the disk before the list exists

    SingleInstanceService &m_singleInstance;
    // Held for each step: the list is not destroyed under the end's calls.
    std::mutex m_mutex;
    PlaylistModel *m_list = nullptr;
    std::shared_ptr<Unlisted> m_unlisted;
};

} // namespace app
