// The end without teardown, for the hand-off and the saves: refuse first, so that nothing more is
// promised, then write down what was promised.
#include "app/AbruptEndSaves.h"

#include "core/Log.h"
#include "core/SettingsFileWrites.h"
#include "player/PlayerSettings.h"
#include "player/PlaylistModel.h"
#include "system/SingleInstanceService.h"
#include "user_pay/AccountLocalStore.h"

#include <condition_variable>
#include <thread>

namespace app {

// Before the list exists nothing writes it: a thread of its own does, so that the end's wait for
// it keeps its bound on a disk that does not answer.
struct AbruptEndSaves::Unlisted
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool written = false;
};

AbruptEndSaves::AbruptEndSaves(SingleInstanceService &singleInstance) : m_singleInstance(singleInstance) {}

void AbruptEndSaves::setList(PlaylistModel *list)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_list = list;
}

void AbruptEndSaves::refuseAtOnce()
{
    static_cast<void>(m_singleInstance.refuseHandOffsNow());
}

void AbruptEndSaves::settleAtOnce()
{
    const QStringList unlisted = m_singleInstance.refuseHandOffsNow();
    if (!unlisted.isEmpty())
        TVX_LOG_WARN << "[Shutdown][SingleInstance] files handed over and not in the list yet:"
                     << unlisted.size();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_list) {
        m_list->finishSavesWith(unlisted, 0);
        return;
    }
    if (unlisted.isEmpty() || m_unlisted)
        return;
    m_unlisted = std::make_shared<Unlisted>();
    std::thread([unlisted, state = m_unlisted] {
        const bool written = PlaylistModel::addToSavedList(unlisted);
        std::lock_guard<std::mutex> stateLock(state->mutex);
        state->written = written;
        state->finished = true;
        state->done.notify_all();
    }).detach();
}

bool AbruptEndSaves::waitUntil(const QDeadlineTimer &deadline)
{
    const auto remaining = [&deadline] { return int(qMax<qint64>(0, deadline.remainingTime())); };
    const bool playerSaved =
        PlayerSettings::finishBackgroundSaves(remaining(), true) == app::DeferredFileWriter::Outcome::OnDisk;
    const bool accountSaved = user_pay::AccountLocalStore::finishWrites(remaining(), true) ==
                              app::DeferredFileWriter::Outcome::OnDisk;
    const bool saved =
        settingswrites::finishAll(remaining(), true) == app::DeferredFileWriter::Outcome::OnDisk &&
        playerSaved && accountSaved;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_list)
        return m_list->waitForHandedSaves(remaining()) && saved;
    if (!m_unlisted)
        return saved;
    std::unique_lock<std::mutex> written(m_unlisted->mutex);
    m_unlisted->done.wait_for(written, std::chrono::milliseconds(remaining()),
                              [this] { return m_unlisted->finished; });
    return m_unlisted->written && saved;
}

void AbruptEndSaves::beforeExit(const QDeadlineTimer &deadline)
{
    if (!m_singleInstance.stopReadingForTheEnd(deadline))
        TVX_LOG_WARN << "[Shutdown][SingleInstance] the listening thread did not stop reading in time";
}

bool AbruptEndSaves::finish(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    settleAtOnce();
    return waitUntil(deadline);
}

} // namespace app
