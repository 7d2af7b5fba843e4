// The caches the display's libraries keep in the user's home: the fonts' configuration, and the
// compiled shaders of Qt and of the OpenGL driver. Each is reached from whichever thread draws,
// the GUI thread too, and a home on a network disk can hold each look at them.
#pragma once

namespace platform {

// Before the application object: the shader caches of Qt and of the OpenGL driver stay off the
// home, so no frame waits on ~/.cache. Qt's is not kept; the driver's goes to the runtime folder
// when the session has a private one, else it is not kept either (a start then compiles its
// shaders anew). A cache the user set up through the driver's own variables stays as it is.
void keepShaderCachesOffTheHome();

// Once the font database has been read, before the window: fontconfig keeps the configuration
// and fonts it read for the run. By default it looks at them again every 30 s from the next
// font lookup on, and reloads them whole when anything changed: its files and the home's font
// folders, read by whichever thread lays out text.
void keepFontConfigurationForTheRun();

} // namespace platform
