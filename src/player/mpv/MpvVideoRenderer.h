// The video item's renderer when mpv draws into the texture of the item's framebuffer object:
// the adapter of MpvGlRenderer to QQuickFramebufferObject.
#pragma once

#include "core/LiveCount.h"
#include "player/mpv/MpvFrameState.h"

#include <QQuickFramebufferObject>

#include <memory>

class MpvGlRenderer;

class MpvVideoRenderer : public QQuickFramebufferObject::Renderer, private app::LiveCount<MpvVideoRenderer>
{
public:
    // Reads the frame state of the item Qt synchronises this renderer with; the item supplies it,
    // so that the renderer keeps nothing of the item between synchronisations.
    using FrameStateOf = MpvFrameState (*)(QQuickFramebufferObject *item);

    MpvVideoRenderer(std::unique_ptr<MpvGlRenderer> renderer, FrameStateOf frameStateOf);
    ~MpvVideoRenderer() override;

    // Render thread, GUI thread blocked.
    void synchronize(QQuickFramebufferObject *item) override;
    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override;
    void render() override;

private:
    std::unique_ptr<MpvGlRenderer> m_renderer;
    FrameStateOf m_frameStateOf;
};
