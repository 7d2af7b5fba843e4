// Owner of one libmpv handle and the capability probe of the linked libmpv.
#include "player/mpv/MpvCore.h"

#include "player/mpv/MpvNames.h"

#include "core/Log.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// The shutdowns under way. Each has a thread of its own rather than a place in a pool: one stuck
// on a dead share would otherwise hold every core closed after it (its sound still playing).
// Never destroyed: a stuck shutdown may outlive the static objects of the process.
struct Shutdowns
{
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
};

Shutdowns &shutdowns()
{
    static Shutdowns *const state = new Shutdowns;
    return *state;
}

void shutDown(MpvCore *core)
{
    Shutdowns &s = shutdowns();
    {
        std::lock_guard<std::mutex> lock(s.lock);
        ++s.running;
    }
    const auto run = [core] {
        delete core;
        Shutdowns &state = shutdowns();
        std::lock_guard<std::mutex> lock(state.lock);
        --state.running;
        state.ended.notify_all();
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error &error) {
        // No thread to be had: the caller waits for mpv rather than leaving its threads running.
        TVX_LOG_WARN << "[mpv] no thread for a core's shutdown, it ends here:" << error.what();
        run();
    }
}

// The property list of the latest probe in this process; GUI thread only, like the engines.
QSet<QByteArray> &processProperties()
{
    static QSet<QByteArray> properties;
    return properties;
}

} // namespace

std::shared_ptr<MpvCore> MpvCore::create()
{
    mpv_handle *handle = mpv_create();
    if (!handle)
        return nullptr;
    return std::shared_ptr<MpvCore>(new MpvCore(handle), &shutDown);
}

MpvCore::MpvCore(mpv_handle *handle) : m_handle(handle) {}

void MpvCore::continueHook(std::shared_ptr<MpvCore> core, quint64 id, const char *hookName)
{
    if (!core || !core->m_handle)
        return;
    const auto run = [core, id, hookName] {
        const int rc = mpv_hook_continue(core->m_handle, id);
        if (rc < 0)
            TVX_LOG_WARN << "[mpv] hook not let go:" << hookName << rc;
    };
    // Whichever reference is the last, the core's shutdown goes to a thread of its own.
    core.reset();
    try {
        std::thread(run).detach();
    } catch (const std::system_error &error) {
        TVX_LOG_WARN << "[mpv] no thread for letting a hook go, it goes from here:" << error.what();
        run();
    }
}

bool MpvCore::waitForShutdowns(int timeoutMs)
{
    Shutdowns &s = shutdowns();
    std::unique_lock<std::mutex> lock(s.lock);
    return s.ended.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)),
                            [&s] { return s.running == 0; });
}

MpvCore::~MpvCore()
{
    if (m_handle)
        mpv_terminate_destroy(m_handle);
}

void MpvCore::probeCapabilities()
{
    if (m_probed || !m_handle)
        return;
    mpv_node node;
    if (readProperty(mpvname::kPropertyList, MPV_FORMAT_NODE, &node) < 0)
        return;
    if (node.format == MPV_FORMAT_NODE_ARRAY && node.u.list) {
        for (int i = 0; i < node.u.list->num; ++i) {
            const mpv_node &entry = node.u.list->values[i];
            if (entry.format == MPV_FORMAT_STRING && entry.u.string)
                m_properties.insert(QByteArray(entry.u.string));
        }
        m_probed = !m_properties.isEmpty();
        if (m_probed)
            processProperties() = m_properties;
    }
    mpv_free_node_contents(&node);
}

bool MpvCore::hasProperty(const char *name) const
{
    return !m_probed || m_properties.contains(QByteArray(name));
}

bool MpvCore::processHasProperty(const char *name)
{
    const QSet<QByteArray> &properties = processProperties();
    return properties.isEmpty() || properties.contains(QByteArray(name));
}

int MpvCore::readProperty(const char *name, mpv_format format, void *data) const
{
    if (!m_handle)
        return MPV_ERROR_UNINITIALIZED;
    ++m_blockingReads;
    return mpv_get_property(m_handle, name, format, data);
}

bool MpvCore::noteMissingProperty(const char *name)
{
    const QByteArray key(name);
    if (m_reportedMissing.contains(key))
        return false;
    m_reportedMissing.insert(key);
    return true;
}
