// How many objects of a class are alive. The classes that hold libmpv's, the OpenGL driver's or
// the web engine's resources derive from it privately, so that the suites that run those
// libraries can find a leak of ours there: LeakSanitizer's scan at exit is off in them, as it
// crashes now and then in a process that ran those libraries. A build without the tests
// (TVX_LIVE_COUNT unset) counts nothing and the base is empty.
#pragma once

#ifdef TVX_LIVE_COUNT
#include <atomic>
#endif

namespace app {

template <typename T> class LiveCount
{
#ifdef TVX_LIVE_COUNT
public:
    static int alive()
    {
        return s_alive.load(std::memory_order_relaxed);
    }

protected:
    // The counted objects are made a few times a session (one per player, item, window), never
    // per frame: an increment each costs nothing that shows.
    LiveCount()
    {
        s_alive.fetch_add(1, std::memory_order_relaxed);
    }
    LiveCount(const LiveCount &)
    {
        s_alive.fetch_add(1, std::memory_order_relaxed);
    }
    LiveCount &operator=(const LiveCount &) = default;
    ~LiveCount()
    {
        s_alive.fetch_sub(1, std::memory_order_relaxed);
    }

private:
    static inline std::atomic<int> s_alive{0};
#endif
};

} // namespace app
