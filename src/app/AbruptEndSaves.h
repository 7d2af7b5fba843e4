// What an end that runs no teardown (the display is gone) still owes: every file a later start
// was told was taken reaches the list on the disk, and no later start is told so.
#pragma once

#include <QStringList>

#include <mutex>

class PlaylistModel;
class SingleInstanceService;

namespace app {

class AbruptEndSaves
{
public:
    // Made once the hand-off has settled, before the list exists.
    explicit AbruptEndSaves(SingleInstanceService &singleInstance);
    AbruptEndSaves(const AbruptEndSaves &) = delete;
    AbruptEndSaves &operator=(const AbruptEndSaves &) = delete;

    // On the GUI thread: the list that exists from now on; null before it goes.
    void setList(PlaylistModel *list);

    // On the thread that ends the process, any thread: refuses later starts, then has the list's
    // writer (or, before the list exists, the list on the disk) take what was taken and not
    // listed yet, waiting at most timeoutMs for the disk. It calls nothing on another thread and
    // waits for nothing but the list's writer.
    bool finish(int timeoutMs);

private:
    SingleInstanceService &m_singleInstance;
    // Held by the end for the length of its wait: the list is not destroyed under it.
    std::mutex m_mutex;
    PlaylistModel *m_list = nullptr;
};

} // namespace app
