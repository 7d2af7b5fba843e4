// The player's QML types as main registers them, with mpv's audio sent nowhere: for the tests
// that load the real page over the real engine.
#pragma once

#include "app/QmlTypes.h"
#include "player/mpv/MpvLibrary.h"

namespace tvxtest {

inline void registerRealPlayerTypes()
{
    qputenv("TVX_MPV_AO", "null");
    app::registerQmlTypes();
}

// The program has libmpv opened on a thread of its own before a page sets its engine (the page
// binds it once MpvLibraryLoader is ready); a harness without the loader opens it here, before any
// window, or its libraries' constructors run on the GUI thread with the window up (libselinux
// looks for its mount there) at the engine's first call.
inline void openMpvAsTheProgramHas()
{
    mpvlib::open();
}

} // namespace tvxtest
