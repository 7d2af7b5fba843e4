// What a video item needs of the engine it shows. The engine above implements it, so the item
// and its renderers never know the engine: QML binds any object to the item's `engine`, and the
// item takes it as a source when the object implements this.
#pragma once

#include "player/mpv/MpvFrameState.h"

#include <QObject>

#include <memory>

class MpvCore;

class MpvVideoSource
{
public:
    virtual ~MpvVideoSource() = default;

    // GUI thread, when an item binds the source: makes the core if there is none yet. False
    // when mpv cannot be started.
    virtual bool initialize() = 0;
    // Render thread, GUI thread blocked: the core to draw (kept by the renderer while its render
    // context lives, so the handle outlives it), null before there is one.
    virtual std::shared_ptr<MpvCore> core() const = 0;
    // Render thread, GUI thread blocked.
    virtual MpvPictureShape pictureShape() const = 0;
    // GUI thread: mpv has a new picture for the item, which asks for a pass to show it.
    virtual void videoFrameArrived() = 0;
};

#define MpvVideoSource_iid "org.tavrixo.MpvVideoSource"
Q_DECLARE_INTERFACE(MpvVideoSource, MpvVideoSource_iid)
