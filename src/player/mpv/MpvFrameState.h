// What the render thread takes from a video item at each synchronisation: the adapters and mpv's
// renderer work from this copy, never from the item, which the GUI thread may destroy as soon as
// the synchronisation has ended.
#pragma once

#include <QSizeF>
#include <QtGlobal>

#include <memory>

class MpvCore;
class QQuickWindow;

// The shape the engine has mpv give the picture, which a surface drawing straight into the
// window follows with the place it gives the picture.
struct MpvPictureShape
{
    // "fill": mpv ignores the margins when told not to keep the picture's aspect, so the surface
    // draws it with the aspect of its place.
    bool fill = false;
    // Turned by a quarter either way: the aspect of the place is then taken turned.
    bool sideways = false;
    // Counts the engine's writes of the shape to mpv, so the surface knows when to write its own
    // again.
    quint64 writes = 0;
};

struct MpvFrameState
{
    // The window the item is shown in; it outlives its renderers.
    QQuickWindow *window = nullptr;
    // The bound engine's core, null without an engine or before it has one.
    std::shared_ptr<MpvCore> core;
    // The item's size in its own coordinates.
    QSizeF size;
    MpvPictureShape shape;
};
