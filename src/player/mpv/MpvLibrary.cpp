// The libmpv functions the player calls, each forwarding to libmpv opened at the first call.
// Linked, its dependency tree (a few hundred shared objects) was mapped and relocated before
// main, ahead of everything the first frame needs; opened here it loads on first use (the main
// window opens it on a thread of its own after its first frame, MpvLibraryLoader), and a second
// instance that only hands its file over never loads it.
#include "player/mpv/MpvLibrary.h"

#include "core/Log.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// The table of libmpv entry points. `loaded` becomes true only when every pointer below resolved,
// so a caller that has checked `loaded` may call any of them. A default-built table has `loaded`
// false and every pointer null. Each field takes its type from the libmpv declaration through
// decltype, so a signature that changes in the headers stops the build here.
struct MpvApi
{
    bool loaded = false;
    decltype(&::mpv_client_api_version) client_api_version = nullptr;
    decltype(&::mpv_error_string) error_string = nullptr;
    decltype(&::mpv_free) free = nullptr;
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
    decltype(&::mpv_set_option_string) set_option_string = nullptr;
    decltype(&::mpv_command) command = nullptr;
    decltype(&::mpv_command_ret) command_ret = nullptr;
    decltype(&::mpv_command_async) command_async = nullptr;
    decltype(&::mpv_abort_async_command) abort_async_command = nullptr;
    decltype(&::mpv_free_node_contents) free_node_contents = nullptr;
    decltype(&::mpv_set_property) set_property = nullptr;
    decltype(&::mpv_set_property_string) set_property_string = nullptr;
    decltype(&::mpv_set_property_async) set_property_async = nullptr;
    decltype(&::mpv_get_property) get_property = nullptr;
    decltype(&::mpv_get_property_async) get_property_async = nullptr;
    decltype(&::mpv_observe_property) observe_property = nullptr;
    decltype(&::mpv_request_log_messages) request_log_messages = nullptr;
    decltype(&::mpv_wait_event) wait_event = nullptr;
    decltype(&::mpv_hook_add) hook_add = nullptr;
    decltype(&::mpv_hook_continue) hook_continue = nullptr;
    decltype(&::mpv_render_context_create) render_context_create = nullptr;
    decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback = nullptr;
    decltype(&::mpv_render_context_render) render_context_render = nullptr;
    decltype(&::mpv_render_context_free) render_context_free = nullptr;
};

// Looks up one symbol in the opened library and casts it to the field's function-pointer type. It
// returns false when dlsym finds nothing, which lets openLibrary chain the lookups with && and
// stop at the first one missing.
template <typename F> bool resolve(void *handle, const char *name, F *out)
{
    *out = reinterpret_cast<F>(dlsym(handle, name));
    return *out != nullptr;
}

// Opens the library named by TVX_MPV_SONAME and fills the table; any failure returns a table whose
// `loaded` is false. RTLD_NOW binds all of the library's own references at open, so an
// unresolvable dependency fails here rather than in a later call. RTLD_LOCAL keeps its symbols out
// of the lookups of libraries loaded after it.
MpvApi openLibrary()
{
    MpvApi api;
    void *handle = dlopen(TVX_MPV_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null; the empty string keeps the log line from streaming a null
        // pointer.
        const char *error = dlerror();
        TVX_LOG_ERROR << "[mpv] cannot open" << TVX_MPV_SONAME << ":" << (error ? error : "");
        return api;
    }
    // The library stays open for the life of the process: its threads may outlive any one engine.
    const bool ok =
        resolve(handle, "mpv_client_api_version", &api.client_api_version) &&
        resolve(handle, "mpv_error_string", &api.error_string) && resolve(handle, "mpv_free", &api.free) &&
        resolve(handle, "mpv_create", &api.create) && resolve(handle, "mpv_initialize", &api.initialize) &&
        resolve(handle, "mpv_terminate_destroy", &api.terminate_destroy) &&
        resolve(handle, "mpv_set_option_string", &api.set_option_string) &&
        resolve(handle, "mpv_command", &api.command) &&
        resolve(handle, "mpv_command_ret", &api.command_ret) &&
        resolve(handle, "mpv_command_async", &api.command_async) &&
        resolve(handle, "mpv_abort_async_command", &api.abort_async_command) &&
        resolve(handle, "mpv_free_node_contents", &api.free_node_contents) &&
        resolve(handle, "mpv_set_property", &api.set_property) &&
        resolve(handle, "mpv_set_property_string", &api.set_property_string) &&
        resolve(handle, "mpv_set_property_async", &api.set_property_async) &&
        resolve(handle, "mpv_get_property", &api.get_property) &&
        resolve(handle, "mpv_get_property_async", &api.get_property_async) &&
        resolve(handle, "mpv_observe_property", &api.observe_property) &&
        resolve(handle, "mpv_request_log_messages", &api.request_log_messages) &&
        resolve(handle, "mpv_wait_event", &api.wait_event) &&
        resolve(handle, "mpv_hook_add", &api.hook_add) &&
        resolve(handle, "mpv_hook_continue", &api.hook_continue) &&
        resolve(handle, "mpv_render_context_create", &api.render_context_create) &&
        resolve(handle, "mpv_render_context_set_update_callback", &api.render_context_set_update_callback) &&
        resolve(handle, "mpv_render_context_render", &api.render_context_render) &&
        resolve(handle, "mpv_render_context_free", &api.render_context_free);
    // Returning a fresh MpvApi rather than `api` drops the pointers that did resolve, so a library
    // lacking even one function is treated as if it were absent.
    if (!ok) {
        TVX_LOG_ERROR << "[mpv]" << TVX_MPV_SONAME << "lacks a function the player needs";
        return MpvApi();
    }
    api.loaded = true;
    return api;
}

// Not std::call_once: ThreadSanitizer, with the options the threaded suites run under
// (scripts/test.sh), sees nothing of what runs inside it, and the opening runs on the loader's
// thread while the GUI and render threads call in.
std::mutex g_opening;
// Written once only, under g_opening, before g_openingDone is stored with release order. A reader
// that sees true through an acquire load therefore sees every field of the filled table.
MpvApi g_api;
std::atomic<bool> g_openingDone{false};

// Opening with a double check. Once the opening has ended, each call costs a single acquire load.
// Before that, callers take the lock; the first to find the flag still false opens the library
// while the others wait on the mutex, then see the flag set and return the same table. A failed
// opening sets the flag too, so the library is tried only once per process.
const MpvApi &api()
{
    if (!g_openingDone.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_opening);
        if (!g_openingDone.load(std::memory_order_relaxed)) {
            g_api = openLibrary();
            g_openingDone.store(true, std::memory_order_release);
        }
    }
    return g_api;
}

// Kept per thread, so a test counts only the calls its own thread made and no locking is needed.
// snprintf cuts the text to 159 characters plus its terminator.
thread_local unsigned long long t_waitingCalls = 0;
thread_local char t_latestWaitingCall[160] = {};

// Records one waiting call on this thread: "mpv_set_property" with the name "sid" is stored as
// "mpv_set_property sid", and a null name leaves the function followed by a space. The wrappers
// call it before api() is consulted, so a call is counted even when the library is missing.
void noteWaitingCall(const char *function, const char *name)
{
    ++t_waitingCalls;
    std::snprintf(t_latestWaitingCall, sizeof(t_latestWaitingCall), "%s %s", function, name ? name : "");
}

} // namespace

unsigned long long mpvlib::waitingCallsOnThisThread()
{
    return t_waitingCalls;
}

const char *mpvlib::latestWaitingCallOnThisThread()
{
    return t_latestWaitingCall;
}

// Calling api() here makes the first caller do the opening; later callers get the stored outcome.
bool mpvlib::open()
{
    return api().loaded;
}

// Reads only the flag and never takes the lock, so it does not wait for an opening under way on
// another thread.
bool mpvlib::openingDone()
{
    return g_openingDone.load(std::memory_order_acquire);
}

// Without the library every call fails as libmpv itself reports failure, so the engine's
// own error paths (no handle, negative result) apply.
extern "C" {

// Each wrapper below calls api() twice, once to test `loaded` and once to call through; after the
// first opening both calls return the same table.
unsigned long mpv_client_api_version(void)
{
    return api().loaded ? api().client_api_version() : 0;
}

const char *mpv_error_string(int error)
{
    return api().loaded ? api().error_string(error) : "libmpv not available";
}

void mpv_free(void *data)
{
    if (api().loaded)
        api().free(data);
}

mpv_handle *mpv_create(void)
{
    return api().loaded ? api().create() : nullptr;
}

// MPV_ERROR_UNINITIALIZED is negative like mpv's other error codes, so callers that treat a result
// below zero as failure take their error path.
int mpv_initialize(mpv_handle *ctx)
{
    return api().loaded ? api().initialize(ctx) : MPV_ERROR_UNINITIALIZED;
}

void mpv_terminate_destroy(mpv_handle *ctx)
{
    // Counted as a waiting call because destroying a core waits for mpv's threads on the calling
    // thread.
    noteWaitingCall("mpv_terminate_destroy", nullptr);
    if (api().loaded)
        api().terminate_destroy(ctx);
}

int mpv_set_option_string(mpv_handle *ctx, const char *name, const char *data)
{
    return api().loaded ? api().set_option_string(ctx, name, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_command(mpv_handle *ctx, const char **args)
{
    // The name counted is the command's first argument, for example "loadfile"; a null `args` is
    // counted with no name.
    noteWaitingCall("mpv_command", args ? args[0] : nullptr);
    return api().loaded ? api().command(ctx, args) : MPV_ERROR_UNINITIALIZED;
}

int mpv_command_ret(mpv_handle *ctx, const char **args, mpv_node *result)
{
    noteWaitingCall("mpv_command_ret", args ? args[0] : nullptr);
    return api().loaded ? api().command_ret(ctx, args, result) : MPV_ERROR_UNINITIALIZED;
}

// The asynchronous calls are not counted: they hand their work to mpv and return without waiting
// for the core.
int mpv_command_async(mpv_handle *ctx, uint64_t reply_userdata, const char **args)
{
    return api().loaded ? api().command_async(ctx, reply_userdata, args) : MPV_ERROR_UNINITIALIZED;
}

void mpv_abort_async_command(mpv_handle *ctx, uint64_t reply_userdata)
{
    if (api().loaded)
        api().abort_async_command(ctx, reply_userdata);
}

void mpv_free_node_contents(mpv_node *node)
{
    if (api().loaded)
        api().free_node_contents(node);
}

int mpv_set_property(mpv_handle *ctx, const char *name, mpv_format format, void *data)
{
    noteWaitingCall("mpv_set_property", name);
    return api().loaded ? api().set_property(ctx, name, format, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_set_property_string(mpv_handle *ctx, const char *name, const char *data)
{
    noteWaitingCall("mpv_set_property_string", name);
    return api().loaded ? api().set_property_string(ctx, name, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_set_property_async(mpv_handle *ctx, uint64_t reply_userdata, const char *name, mpv_format format,
                           void *data)
{
    return api().loaded ? api().set_property_async(ctx, reply_userdata, name, format, data)
                        : MPV_ERROR_UNINITIALIZED;
}

int mpv_get_property(mpv_handle *ctx, const char *name, mpv_format format, void *data)
{
    noteWaitingCall("mpv_get_property", name);
    return api().loaded ? api().get_property(ctx, name, format, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_get_property_async(mpv_handle *ctx, uint64_t reply_userdata, const char *name, mpv_format format)
{
    return api().loaded ? api().get_property_async(ctx, reply_userdata, name, format)
                        : MPV_ERROR_UNINITIALIZED;
}

int mpv_observe_property(mpv_handle *mpv, uint64_t reply_userdata, const char *name, mpv_format format)
{
    return api().loaded ? api().observe_property(mpv, reply_userdata, name, format) : MPV_ERROR_UNINITIALIZED;
}

int mpv_request_log_messages(mpv_handle *ctx, const char *min_level)
{
    return api().loaded ? api().request_log_messages(ctx, min_level) : MPV_ERROR_UNINITIALIZED;
}

// Without the library, the call returns a static event of type MPV_EVENT_NONE, which an event loop
// reads as nothing to report. Being static, the returned pointer stays valid after the function
// returns.
mpv_event *mpv_wait_event(mpv_handle *ctx, double timeout)
{
    static mpv_event none = {MPV_EVENT_NONE, 0, 0, nullptr};
    return api().loaded ? api().wait_event(ctx, timeout) : &none;
}

int mpv_hook_add(mpv_handle *ctx, uint64_t reply_userdata, const char *name, int priority)
{
    // Adding a hook is counted as a waiting call, the same as the synchronous sets and reads.
    noteWaitingCall("mpv_hook_add", name);
    return api().loaded ? api().hook_add(ctx, reply_userdata, name, priority) : MPV_ERROR_UNINITIALIZED;
}

int mpv_hook_continue(mpv_handle *ctx, uint64_t id)
{
    // Letting a hook go is counted as a waiting call; MpvCore::continueHook therefore makes this
    // call on a thread of its own.
    noteWaitingCall("mpv_hook_continue", nullptr);
    return api().loaded ? api().hook_continue(ctx, id) : MPV_ERROR_UNINITIALIZED;
}

int mpv_render_context_create(mpv_render_context **res, mpv_handle *mpv, mpv_render_param *params)
{
    return api().loaded ? api().render_context_create(res, mpv, params) : MPV_ERROR_UNINITIALIZED;
}

void mpv_render_context_set_update_callback(mpv_render_context *ctx, mpv_render_update_fn callback,
                                            void *callback_ctx)
{
    if (api().loaded)
        api().render_context_set_update_callback(ctx, callback, callback_ctx);
}

int mpv_render_context_render(mpv_render_context *ctx, mpv_render_param *params)
{
    return api().loaded ? api().render_context_render(ctx, params) : MPV_ERROR_UNINITIALIZED;
}

// Frees nothing when the library never opened; without the library, mpv_render_context_create
// fails and leaves no render context to free.
void mpv_render_context_free(mpv_render_context *ctx)
{
    if (api().loaded)
        api().render_context_free(ctx);
}

} // extern "C"
