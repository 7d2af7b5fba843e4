// The play list's moves: activation, the next and previous entries and what the playback mode
// plays when a file ends.
#include "player/PlaylistModel.h"

#include "core/FilePresence.h"
#include "core/Log.h"
#include "tasks/PoolJob.h"

#include <QRandomGenerator>
#include <QTimerEvent>

bool PlaylistModel::activateIndex(int index)
{
    if (index < 0 || index >= m_items.size())
        return false;
    settlePendingMoves();
    if (index == m_currentIndex) {
        announceCurrentFile();
        return true;
    }
    setCurrentIndex(index);
    return true;
}

bool PlaylistModel::activateExistingItemFromIndex(int startRow, bool wrap, bool replay)
{
    if (m_items.isEmpty())
        return false;
    int row = startRow;
    if (row < 0 || row >= m_items.size()) {
        if (!wrap)
            return false;
        row = 0;
    }
    QStringList order;
    order.reserve(wrap ? m_items.size() : m_items.size() - row);
    for (int i = row; i < m_items.size(); ++i)
        order << m_items.at(i).sourcePath;
    for (int i = 0; wrap && i < row; ++i)
        order << m_items.at(i).sourcePath;
    m_searchOrder = order;
    m_searchReplay = replay;
    ++m_searchSerial;
    m_searchWanted->store(m_searchSerial);
    m_searchSettled = false;
    m_searchBound.start(kSearchBoundMs, this);
    startSearch();
    return true;
}

void PlaylistModel::startSearch()
{
    if (m_searchRunning || m_searchSettled || m_searchStarted == m_searchSerial)
        return;
    m_searchRunning = true;
    m_searchStarted = m_searchSerial;
    // The user waits for it; a disk that does not answer holds this one job, and a later search
    // waits for its end (or the bound) rather than taking another of the lane's threads. It only
    // reads, and only the running program needs its answer: the quit does not wait for it.
    startPoolJob(
        pooljob::Where(pooljob::Lane::Interactive).awaitedAtQuit(false), this,
        [order = m_searchOrder, serial = m_searchSerial, wanted = m_searchWanted,
         abandoned = m_lookAbandoned] {
            SearchAnswer answer;
            answer.serial = serial;
            app::FilePresenceJudge judge;
            for (const QString &path : order) {
                if (abandoned->load() || wanted->load() != serial)
                    break;
                const app::FilePresence presence = judge.presenceOf(path);
                if (presence == app::FilePresence::There) {
                    answer.found = path;
                    break;
                }
                if (presence == app::FilePresence::Gone)
                    answer.gone << path;
            }
            return answer;
        },
        [this](const SearchAnswer &answer) { searchAnswered(answer); });
}

void PlaylistModel::searchAnswered(const SearchAnswer &answer)
{
    m_searchRunning = false;
    const bool wanted = answer.serial == m_searchSerial && !m_searchSettled;
    if (wanted) {
        m_searchSettled = true;
        m_searchBound.stop();
    }
    {
        SaveBatch batch(*this);
        // The entry found becomes current first: a gone current entry then leaves without its
        // removal starting the entry below it on the way.
        if (wanted && !answer.found.isEmpty()) {
            const int row = rowOfPath(answer.found);
            if (row >= 0 && row == m_currentIndex && m_searchReplay)
                announceCurrentFile();
            else if (row >= 0)
                moveCurrentTo(row);
        }
        // Gone files leave whenever they are found, even by a search that lost its turn; the
        // current entry only once another one is current.
        removeGonePaths(answer.gone, GoneCurrent::Stays);
    }
    startSearch();
}

void PlaylistModel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_searchBound.timerId()) {
        QAbstractListModel::timerEvent(event);
        return;
    }
    m_searchBound.stop();
    if (m_searchSettled)
        return;
    m_searchSettled = true;
    // The disk has not answered: the next entry plays unlooked-at, and the search's answer, when
    // it comes, only takes out the gone files it met.
    const int row = m_searchOrder.isEmpty() ? -1 : rowOfPath(m_searchOrder.first());
    if (row >= 0 && row == m_currentIndex && m_searchReplay)
        announceCurrentFile();
    else if (row >= 0)
        moveCurrentTo(row);
    TVX_LOG_WARN << "[Playlist] the disk did not answer within" << kSearchBoundMs
                 << "ms; playing the next entry unlooked-at:"
                 << (row >= 0 ? m_searchOrder.first() : QString());
}

void PlaylistModel::settlePendingMoves()
{
    if (!m_searchSettled) {
        m_searchSettled = true;
        m_searchBound.stop();
        m_searchWanted->store(0);
    }
    m_currentOnceJudged.clear();
}

int PlaylistModel::rowBeingMovedTo() const
{
    if (m_searchSettled || m_searchOrder.isEmpty())
        return m_currentIndex;
    const int row = rowOfPath(m_searchOrder.first());
    return row >= 0 ? row : m_currentIndex;
}

bool PlaylistModel::activateNext()
{
    if (m_items.isEmpty())
        return false;
    const int from = rowBeingMovedTo();
    // A later choice than a hand-over still waiting for its disk, and than the openings still
    // judged, whose answers come when the search may not have moved yet; the search that replaces
    // the one under way settles the current entry.
    m_currentOnceJudged.clear();
    ++m_currentChanges;
    const bool fromStart = from < 0 || from >= m_items.size() - 1;
    return activateExistingItemFromIndex(fromStart ? 0 : from + 1, true);
}

bool PlaylistModel::activatePrevious()
{
    if (m_items.isEmpty())
        return false;
    const int from = rowBeingMovedTo();
    const int target = from <= 0 ? m_items.size() - 1 : from - 1;
    setCurrentIndex(target);
    return true;
}

bool PlaylistModel::alignCurrentIndexToFile(const QUrl &fileUrl)
{
    const QString path = normalizedSourcePath(fileUrl);
    if (path.isEmpty() || m_items.isEmpty())
        return false;
    const int row = rowOfPath(path);
    if (row < 0)
        return false;
    if (row != m_currentIndex)
        setCurrentIndex(row);
    return true;
}

bool PlaylistModel::advanceForPlaybackCompletion()
{
    if (m_items.isEmpty() || !currentItem())
        return false;
    // The user has already left the file that ended: the entry chosen since becomes current when
    // its search or its disk answers.
    if (movePending())
        return true;

    switch (m_playbackMode) {
    case SinglePlayback:
        return false;
    case SequentialPlayback:
        if (m_currentIndex + 1 >= m_items.size())
            return false;
        return activateExistingItemFromIndex(m_currentIndex + 1, false);
    case ListLoopPlayback:
        // The search lands on the finished file itself when it is the only one left; a list
        // loop must play it again rather than fall silent.
        return activateExistingItemFromIndex((m_currentIndex + 1) % m_items.size(), true, true);
    case SingleLoopPlayback:
        announceCurrentFile();
        return true;
    case ShuffleLoopPlayback: {
        pruneMissingFiles();
        if (m_items.size() == 1) {
            announceCurrentFile();
            return true;
        }
        int row = m_currentIndex;
        while (row == m_currentIndex)
            row = static_cast<int>(QRandomGenerator::global()->bounded(static_cast<quint32>(m_items.size())));
        setCurrentIndex(row);
        return true;
    }
    default:
        return false;
    }
}

bool PlaylistModel::advanceForPlaybackCompletionFromFile(const QUrl &fileUrl)
{
    if (movePending())
        return !m_items.isEmpty();
    const QString path = normalizedSourcePath(fileUrl);
    const int row = rowOfPath(path);
    if (row >= 0 && row != m_currentIndex) {
        // Only re-anchors the advance on the file that really finished; nothing is played here.
        m_currentIndex = row;
        emit currentIndexChanged();
    }
    return advanceForPlaybackCompletion();
}

void PlaylistModel::setPlaybackMode(int mode)
{
    if (static_cast<unsigned>(mode) > kLastPlaybackMode)
        mode = SinglePlayback;
    if (mode == m_playbackMode && m_playbackModeExplicit)
        return;
    m_playbackMode = mode;
    m_playbackModeExplicit = true;
    storedStateChanged();
    emit playbackModeChanged();
}
