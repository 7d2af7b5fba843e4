// Owner of one libmpv handle, shared by the engine and the video renderer, with what this libmpv build
// supports.
#pragma once

#include "core/LiveCount.h"

#include <QSet>
#include <QString>

#include <memory>

#include <mpv/client.h>

// The engine creates the core; the renderer keeps a reference while its render context
// lives, so the handle is destroyed only after the render context has been freed, whichever
// of the two QML destroys first.
// Whichever thread lets go of the last reference (the GUI thread closing a window, a render
// thread freeing its render context), mpv's shutdown runs on a thread of its own: it waits for
// mpv's threads, and so for a demuxer stuck in a read on a share that stopped answering, for as
// long as the share.
class MpvCore : private app::LiveCount<MpvCore>
{
public:
    // Creates (not initialises) a handle; null when mpv_create fails.
    static std::shared_ptr<MpvCore> create();
    ~MpvCore();

    // Lets mpv go on from a hook it holds a file at. libmpv's call waits for the core, which may
    // be busy for minutes (reading a large subtitle file), so it is made on a thread of its own.
    static void continueHook(std::shared_ptr<MpvCore> core, quint64 id, const char *hookName);

    // Waits up to timeoutMs for the shutdowns under way; false when one is still running (a core
    // stuck on a share), which the process then ends without.
    static bool waitForShutdowns(int timeoutMs);

    MpvCore(const MpvCore &) = delete;
    MpvCore &operator=(const MpvCore &) = delete;

    mpv_handle *handle() const { return m_handle; }

    // Reads the property list of the initialised handle once.
    void probeCapabilities();
    // False only when the probe ran and the property is absent from this libmpv.
    bool hasProperty(const char *name) const;
    // The same answer for an engine that has no handle yet: every handle of the process runs
    // the same libmpv, so the latest probe of any core speaks for it; true before any probe.
    static bool processHasProperty(const char *name);

    // A read that waits for the core (mpv_get_property). Each is counted, so that a test can
    // check that a path of the GUI thread never waits.
    int readProperty(const char *name, mpv_format format, void *data) const;
    quint64 blockingReadCount() const { return m_blockingReads; }
    // True the first time a missing property is seen, so it is logged once per core.
    bool noteMissingProperty(const char *name);

private:
    explicit MpvCore(mpv_handle *handle);

    mpv_handle *m_handle = nullptr;
    bool m_probed = false;
    QSet<QByteArray> m_properties;
    QSet<QByteArray> m_reportedMissing;
    mutable quint64 m_blockingReads = 0;
};
