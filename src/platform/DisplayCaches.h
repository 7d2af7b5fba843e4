// The caches the display's libraries keep in the user's home: the fonts' configuration, and the
// compiled shaders of Qt and of the OpenGL driver; and the keyboard's compose table, which the
// toolkit reads from there. Each is reached from whichever thread draws or takes a key, the GUI
// thread too, and a home on a network disk can hold each look at them.
#pragma once

#include <QString>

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

// Before the application object: the keyboard's compose table, which the toolkit reads on the GUI
// thread the first time a key is pressed in a text field, is read from memory rather than from
// the home. XCOMPOSEFILE names a file of memory that holds the locale's table of the system, the
// toolkit's own default, until a thread of its own has read the table the user has (the one
// XCOMPOSEFILE named, else the configuration folder's XCompose, else ~/.XCompose), which then
// takes its place. Nothing waits for that thread: a key pressed before a home that does not
// answer has answered composes with the system's table. Returns the name XCOMPOSEFILE now has;
// empty when it was left as it was.
QString keepComposeTableOffTheHome();

} // namespace platform
