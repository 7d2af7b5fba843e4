// The hooks at which mpv holds a file for the engine: its load, its choice of tracks and its end.
#include "player/MpvEngine.h"

#include "core/Log.h"
#include "player/MpvHookTiming.h"
#include "player/mpv/MpvCore.h"
#include "player/mpv/MpvNames.h"

#include <QTimer>

#include <algorithm>

const char *MpvEngine::hookName(Hook hook)
{
    switch (hook) {
    case Hook::Load:
        return mpvname::kLoadHook;
    case Hook::Preloaded:
        return mpvname::kPreloadedHook;
    case Hook::Unload:
        return mpvname::kUnloadHook;
    case Hook::None:
        break;
    }
    return "";
}

void MpvEngine::registerHooks()
{
    for (const Hook hook : {Hook::Load, Hook::Preloaded, Hook::Unload}) {
        const int rc = mpv_hook_add(m_core->handle(), quint64(hook), hookName(hook), 0);
        if (rc < 0)
            TVX_LOG_WARN << "[mpv] hook not added:" << hookName(hook) << rc;
    }
    if (!m_hookBound) {
        m_hookBound = new QTimer(this);
        m_hookBound->setSingleShot(true);
        connect(m_hookBound, &QTimer::timeout, this, &MpvEngine::hookBoundPassed);
    }
}

void MpvEngine::handleHook(const mpv_event *event)
{
    const auto *data = static_cast<const mpv_event_hook *>(event->data);
    if (!data || !m_core)
        return;
    const auto hook = Hook(event->reply_userdata);
    // A file that a later one replaced waits for nothing: what it would wait for is that file's.
    const bool ours = ownsEntry(m_startedEntryId);
    const bool pictures = std::any_of(m_besideFiles.cbegin(), m_besideFiles.cend(),
                                      [](const mpvbeside::File &f) { return f.picture; });
    if (hook == Hook::Load && ours) {
        holdHook(hook, data->id);
        if (m_besideFound)
            handOverBesideSubtitles();
        else
            TVX_LOG_INFO << "[mpv] the file waits for the search beside it:" << m_currentPath;
        return;
    }
    if (hook == Hook::Preloaded && ours && m_besideFound && pictures) {
        holdHook(hook, data->id);
        if (!requestTrackList({TrackListUse::BesideCovers, m_startedEntryId, {}}))
            releaseHook(Hook::Preloaded);
        return;
    }
    if (hook == Hook::Unload && addsInFlight()) {
        holdHook(hook, data->id);
        // Given up, an add ends at once, or mpv drops what it read because the file is ending.
        if (m_coverAddsInFlight > 0)
            mpv_abort_async_command(m_core->handle(), kCoverAddReply);
        for (auto it = m_subtitleAddsSent.cbegin(); it != m_subtitleAddsSent.cend(); ++it)
            mpv_abort_async_command(m_core->handle(), it.key());
        return;
    }
    MpvCore::continueHook(m_core, data->id, hookName(hook));
}

void MpvEngine::holdHook(Hook hook, quint64 id)
{
    // mpv holds a file at one hook at a time; one still held here is one mpv stopped waiting at.
    if (m_heldHook != Hook::None)
        releaseHook(m_heldHook);
    m_heldHook = hook;
    m_heldHookId = id;
    if (m_hookBound)
        m_hookBound->start(mpvhook::timing().boundMs);
}

void MpvEngine::releaseHook(Hook hook)
{
    if (m_heldHook == Hook::None || m_heldHook != hook)
        return;
    m_heldHook = Hook::None;
    if (m_hookBound)
        m_hookBound->stop();
    if (!m_core)
        return;
    MpvCore::continueHook(m_core, m_heldHookId, hookName(hook));
}

void MpvEngine::hookBoundPassed()
{
    switch (m_heldHook) {
    case Hook::Load:
        TVX_LOG_WARN
            << "[mpv] the search beside the media took too long; it plays without the files beside it:"
            << m_currentPath;
        break;
    case Hook::Preloaded:
        TVX_LOG_WARN << "[mpv] the covers beside the song took too long to add; it plays without them:"
                     << m_currentPath;
        break;
    case Hook::Unload:
        TVX_LOG_WARN
            << "[mpv] a file still being added did not give up in time; it may land in the next file";
        break;
    case Hook::None:
        return;
    }
    releaseHook(m_heldHook);
}
