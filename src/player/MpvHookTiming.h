// How long mpv may hold a file for the engine at one of its hooks: the load waiting for the search
// beside the file, the end waiting for the files still being added to it. Tests lengthen it, so that
// a busy machine's slow pool does not decide what they see, or shorten it.
#pragma once

#include "core/ProcessWide.h"

namespace mpvhook {

struct Timing
{
    int boundMs = 2000;
};

inline Timing timing()
{
    return app::ProcessWide<Timing>::get();
}

inline void setTiming(const Timing &value)
{
    app::ProcessWide<Timing>::set(value);
}

} // namespace mpvhook
