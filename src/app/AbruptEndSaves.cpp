// The end after a lost display, for the hand-off: refuse first, so that nothing more is promised,
// then write down what was promised.
#include "app/AbruptEndSaves.h"

#include "core/Log.h"
#include "player/PlaylistModel.h"
#include "system/SingleInstanceService.h"

namespace app {

AbruptEndSaves::AbruptEndSaves(SingleInstanceService &singleInstance) : m_singleInstance(singleInstance) {}

void AbruptEndSaves::setList(PlaylistModel *list)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_list = list;
}

bool AbruptEndSaves::finish(int timeoutMs)
{
    const QStringList unlisted = m_singleInstance.refuseHandOffsNow();
    if (!unlisted.isEmpty())
        TVX_LOG_WARN << "[Shutdown][SingleInstance] files handed over and not in the list yet:"
                     << unlisted.size();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_list)
        return m_list->finishSavesWith(unlisted, timeoutMs);
    return PlaylistModel::addToSavedList(unlisted);
}

} // namespace app
