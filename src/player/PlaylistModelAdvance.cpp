// The play list's moves: activation, the next and previous entries and what the playback mode
// plays when a file ends.
#include "player/PlaylistModel.h"

#include <QFileInfo>
#include <QRandomGenerator>

bool PlaylistModel::activateIndex(int index)
{
    if (index < 0 || index >= m_items.size())
        return false;
    if (index == m_currentIndex) {
        announceCurrentFile();
        return true;
    }
    setCurrentIndex(index);
    return true;
}

bool PlaylistModel::activateExistingItemFromIndex(int startRow, bool wrap)
{
    if (m_items.isEmpty())
        return false;
    int row = startRow;
    if (row < 0 || row >= m_items.size()) {
        if (!wrap)
            return false;
        row = 0;
    }
    SaveBatch batch(*this);
    // Each turn either ends the search or removes one vanished entry, so it always ends.
    while (!m_items.isEmpty()) {
        if (row >= m_items.size()) {
            if (!wrap)
                return false;
            row = 0;
            continue;
        }
        if (QFileInfo::exists(m_items.at(row).sourcePath)) {
            setCurrentIndex(row);
            return true;
        }
        removeRowInternal(row);
    }
    return false;
}

bool PlaylistModel::activateNext()
{
    if (m_items.isEmpty())
        return false;
    const bool fromStart = m_currentIndex < 0 || m_currentIndex >= m_items.size() - 1;
    return activateExistingItemFromIndex(fromStart ? 0 : m_currentIndex + 1, true);
}

bool PlaylistModel::activatePrevious()
{
    if (m_items.isEmpty())
        return false;
    const int target = m_currentIndex <= 0 ? m_items.size() - 1 : m_currentIndex - 1;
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

    switch (m_playbackMode) {
    case SinglePlayback:
        return false;
    case SequentialPlayback:
        if (m_currentIndex + 1 >= m_items.size())
            return false;
        return activateExistingItemFromIndex(m_currentIndex + 1, false);
    case ListLoopPlayback: {
        const QUrl finishedFileUrl = currentFileUrl();
        SaveBatch batch(*this);
        const bool found = activateExistingItemFromIndex((m_currentIndex + 1) % m_items.size(), true);
        // The search lands on the finished file itself when it is the only one left; a list
        // loop must play it again rather than fall silent.
        if (found && currentFileUrl() == finishedFileUrl)
            announceCurrentFile();
        return found;
    }
    case SingleLoopPlayback:
        announceCurrentFile();
        return true;
    case ShuffleLoopPlayback: {
        SaveBatch batch(*this);
        pruneMissingFiles();
        if (m_items.isEmpty() || !currentItem())
            return false;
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
