// A Qt Quick item that shows one web page rendered off-screen by the shared web engine.
#include "webview/MiniBlinkWrapper.h"

#include "core/AppPaths.h"
#include "core/Log.h"
#include "webview/MiniBlinkRuntime.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QThread>

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Item-level state shared by every view of the process; GUI thread only.
int g_miniblinkInstanceCount = 0;
// Set by the first warmup() call, so later calls return at once and the throwaway view is built
// only once per process.
bool g_miniblinkWarmupDone = false;

constexpr int kInitialWidth = 1024;
constexpr int kInitialHeight = 768;
// Interval of the frame pump the constructor starts, about sixty ticks a second.
constexpr int kFrameIntervalMs = 16;
// Beyond this a buffer counts as not creatable, as a texture of it could not be drawn anyway.
constexpr int kMaxBufferSide = 16384;
// Both caps apply: 16384 × 16384 × 4 bytes is 1 GiB, so a square buffer passes only up to 8192 ×
// 8192 (exactly 256 MiB), while a 16384 × 4096 one also fits.
constexpr qint64 kMaxBufferBytes = qint64(256) * 1024 * 1024;

// Only left-button messages are ever sent; the actual button travels in the flags, as buttonFlag()
// gives it.
constexpr unsigned kMouseMove = 512;
constexpr unsigned kLeftButtonDown = 513;
constexpr unsigned kLeftButtonUp = 514;
constexpr unsigned kFlagShift = 4;
constexpr unsigned kFlagControl = 8;

// Installed as each view's console handler, so page console output is dropped.
void swallowConsoleMessage(wkeWebView, void *, int, const char *) {}

// Stops the engine view and forgets it (engine views are never destroyed). The paint buffer
// goes with the record's last owner, which may be a frame pump still inside wkePaint.
void releaseView(OffscreenView &view)
{
    // The handle is cleared after stopLoading, so a second call on the same record neither stops
    // the view again nor touches a dead handle.
    if (view.webView) {
        if (const WkeFunctions *wke = webview::miniblinkFunctions())
            wke->stopLoading(view.webView);
        view.webView = nullptr;
    }
    // Decremented even when webView is null, because setUpView counts a view before it knows
    // whether createWebView succeeds; the guard keeps the count from going below zero.
    if (g_miniblinkInstanceCount > 0)
        --g_miniblinkInstanceCount;
}

// Shared by the constructor and the warm-up.
void setUpView(OffscreenView &view)
{
    // Engine initialisation is attempted only while no view is counted; once one exists, the
    // engine is taken to be up already.
    if (g_miniblinkInstanceCount == 0 && !webview::ensureMiniBlinkInitialized())
        return;
    const WkeFunctions *wke = webview::miniblinkFunctions();
    if (!wke)
        return;
    // Counted before creation so that releaseView's unconditional decrement balances it even when
    // createWebView returns null.
    ++g_miniblinkInstanceCount;
    view.webView = wke->createWebView();
    if (!view.webView)
        return;
    wke->setTransparent(view.webView, false);
    wke->resize(view.webView, kInitialWidth, kInitialHeight);
    view.viewWidth = kInitialWidth;
    view.viewHeight = kInitialHeight;
    // The size is recorded in viewWidth/viewHeight even if createBuffer fails and leaves no
    // buffer.
    view.createBuffer(kInitialWidth, kInitialHeight);
    wke->setZoomFactor(view.webView, 0.9f);
    wke->onConsole(view.webView, swallowConsoleMessage, nullptr);
    // The path only: the engine makes the folder off the GUI thread (start-up made the root).
    const QString storage = app::appDataFilePath(QStringLiteral("cookies"));
    // storage lives until the end of this function, so the UTF-16 pointer stays valid across both
    // calls below.
    const auto *utf16 = reinterpret_cast<const std::uint16_t *>(storage.utf16());
    wke->setLocalStorageFullPath(view.webView, utf16);
    wke->setCookieJarFullPath(view.webView, utf16);
}

// Single-button flag values, matching buttonsFlags() and the flags the engine's mouse calls take.
unsigned buttonFlag(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 16;
    default:
        return 0;
    }
}

// Combines held buttons into one mask, e.g. left plus middle gives 1 | 16 = 17.
unsigned buttonsFlags(Qt::MouseButtons buttons)
{
    return (buttons & Qt::LeftButton ? 1u : 0u) | (buttons & Qt::RightButton ? 2u : 0u) |
           (buttons & Qt::MiddleButton ? 16u : 0u);
}

unsigned modifierFlags(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & Qt::ShiftModifier ? kFlagShift : 0u) |
           (modifiers & Qt::ControlModifier ? kFlagControl : 0u);
}

// The engine speaks the desktop's virtual-key codes; elsewhere they are derived from Qt's key.
unsigned virtualKeyCode(const QKeyEvent *event)
{
#ifdef Q_OS_WIN
    return event->nativeVirtualKey();
#else
    // Letters and digits keep Qt's codes, which are their ASCII values, and function keys count
    // from 112, so Key_F5 gives 112 + 4 = 116; any key not listed gives 0.
    const int key = event->key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return unsigned(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return 112u + unsigned(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    default:
        return 0;
    }
#endif
}

} // namespace

bool OffscreenView::createBuffer(int w, int h)
{
    // A rejected or failed size leaves the previous buffer and its dimensions untouched, e.g. 1024
    // × 768 needs 3,145,728 bytes and passes.
    if (w <= 0 || h <= 0 || w > kMaxBufferSide || h > kMaxBufferSide || qint64(w) * h * 4 > kMaxBufferBytes)
        return false;
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
    std::unique_ptr<uchar[]> fresh(new (std::nothrow) uchar[bytes]);
    if (!fresh)
        return false;
    // Filled with 0xFF so a view not yet painted shows white rather than leftover memory.
    std::memset(fresh.get(), 0xFF, bytes);
    bits = std::move(fresh);
    width = w;
    height = h;
    return true;
}

void OffscreenView::freeBuffer()
{
    bits.reset();
    width = 0;
    height = 0;
}

MiniBlinkWrapper::MiniBlinkWrapper(QQuickItem *parent)
    : QQuickItem(parent), m_view(std::make_shared<OffscreenView>())
{
    setUpView(*m_view);
    // Without an engine view the item still works as an item, but every navigation and input call
    // returns early, and the cause is kept in m_engineError.
    m_engineAvailable = m_view->webView != nullptr;
    if (!m_engineAvailable)
        m_engineError = webview::miniblinkInitError();
    setFlag(ItemHasContents, true);
    setFlag(ItemAcceptsInputMethod, true);
    setFlag(ItemIsFocusScope, true);
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
    setAcceptTouchEvents(true);
    // setUpView already sized the engine view to these numbers, and the resize connections below
    // are made afterwards, so these calls trigger no extra resize.
    setWidth(kInitialWidth);
    setHeight(kInitialHeight);
    connect(this, &QQuickItem::widthChanged, this, &MiniBlinkWrapper::resizeView);
    connect(this, &QQuickItem::heightChanged, this, &MiniBlinkWrapper::resizeView);
    m_timerId = startTimer(kFrameIntervalMs, Qt::CoarseTimer);
}

MiniBlinkWrapper::~MiniBlinkWrapper()
{
    // Read by timerEvent and updatePaintNode, which stop touching the view once destruction has
    // begun.
    m_isDestroying = true;
    TVX_LOG_INFO << "MiniBlinkWrapper::~MiniBlinkWrapper";
    // Qt timers can only be killed from their owner thread, so a foreign-thread destructor just
    // forgets the id.
    if (QThread::currentThread() == thread()) {
        setFlag(ItemHasContents, false);
        if (m_timerId != -1)
            killTimer(m_timerId);
    } else {
        TVX_LOG_WARN << "[MiniBlink] destructor runs on non-owner thread, skip killTimer. currentThread="
                     << QThread::currentThread() << "ownerThread=" << thread();
    }
    m_timerId = -1;
    // A frame pump still inside an engine call holds its own share of the view, so the buffer
    // the engine writes into is freed only when that call has returned.
    releaseView(*m_view);
    // Only this item's share is dropped; a pump inside timerEvent still holds its own copy until
    // its engine call returns.
    m_view.reset();
    QMutexLocker lock(&m_frameMutex);
    m_frameCache = QImage();
}

void MiniBlinkWrapper::setUrl(const QString &url)
{
    // Setting the same address again neither reloads nor emits anything.
    if (url == m_url)
        return;
    m_url = url;
    const WkeFunctions *wke = webview::miniblinkFunctions();
    if (webView() && wke) {
        m_loading = true;
        m_firstFrameReported = false;
        emit loadingChanged();
        emit loadStarted();
        const QByteArray utf8 = url.toUtf8();
        wke->loadURL(webView(), utf8.constData());
        wke->setDirty(webView(), true);
    } else {
        // Without an engine the load is reported as failed at once, so callers waiting on
        // loadFinished are not left hanging.
        m_loading = false;
        emit loadingChanged();
        emit loadFinished(false);
    }
    emit urlChanged();
}

void MiniBlinkWrapper::reload()
{
    if (webView())
        webview::miniblinkFunctions()->reload(webView());
}

void MiniBlinkWrapper::goBack()
{
    if (webView())
        webview::miniblinkFunctions()->goBack(webView());
}

void MiniBlinkWrapper::goForward()
{
    if (webView())
        webview::miniblinkFunctions()->goForward(webView());
}

void MiniBlinkWrapper::resizeView()
{
    if (!webView())
        return;
    // Falls back to 1.0 when no application object exists; e.g. a 800 × 600 item at ratio 1.5
    // gives a 1200 × 900 view and buffer.
    const qreal ratio = QGuiApplication::instance() ? qApp->devicePixelRatio() : 1.0;
    const int w = int(width() * ratio);
    const int h = int(height() * ratio);
    webview::miniblinkFunctions()->resize(webView(), w, h);
    m_view->viewWidth = w;
    m_view->viewHeight = h;
    m_view->createBuffer(w, h);
}

void MiniBlinkWrapper::timerEvent(QTimerEvent *)
{
    if (m_isDestroying || !m_view)
        return;
    const WkeFunctions *wke = webview::miniblinkFunctions();
    // The engine may run the event loop inside its calls and so destroy this item: the view
    // (and the buffer being painted) is kept by this share, and the item is checked after
    // every call before it is touched again.
    const std::shared_ptr<OffscreenView> view = m_view;
    const QPointer<MiniBlinkWrapper> self(this);
    const wkeWebView handle = view->webView;
    if (handle && wke) {
        wke->update();
        if (!self)
            return;
        wke->repaintIfNeeded(handle);
        if (!self)
            return;
        const bool dirty = wke->isDirty(handle);
        if (!self)
            return;
        if (dirty) {
            if (view->canPaint()) {
                // Row pitch is four bytes per pixel of the buffer's own width, matching the layout
                // createBuffer allocated.
                wke->paint(handle, view->bits.get(), 4 * view->width);
                if (!self)
                    return;
                view->frameReady = true;
            }
            // Cleared whether or not a paint happened, so a view that cannot paint does not keep
            // asking on every tick.
            wke->setDirty(handle, false);
            if (!self)
                return;
        }
    }
    if (!view->frameReady)
        return;
    if (m_isDestroying)
        TVX_LOG_INFO << "MiniBlinkWrapper::timerEvent m_isDestroying";
    refreshFrameCache();
    // The first frame after setUrl is what ends loading; a later load resets m_firstFrameReported.
    if (m_loading && !m_firstFrameReported) {
        m_firstFrameReported = true;
        m_loading = false;
        // A handler may destroy the item.
        emit loadingChanged();
        if (!self)
            return;
        emit firstFrameRendered();
        if (!self)
            return;
        emit loadFinished(true);
        if (!self)
            return;
    }
    update();
    // Cleared only after update() so a frame whose handlers destroyed the item is not marked
    // consumed on a dead object.
    view->frameReady = false;
}

void MiniBlinkWrapper::refreshFrameCache()
{
    if (!m_view || !m_view->bits || m_view->width <= 0 || m_view->height <= 0)
        return;
    // The paint buffer is rewritten on the next tick and replaced on resize, so a deep copy is
    // taken before handing it over under the mutex to updatePaintNode.
    const QImage wrapped(m_view->bits.get(), m_view->width, m_view->height, 4 * m_view->width,
                         QImage::Format_RGB32);
    QImage copy = wrapped.copy();
    QMutexLocker lock(&m_frameMutex);
    m_frameCache = std::move(copy);
}

// Reads only the cached copy under the mutex, never the engine's buffer, and builds a new texture
// from it on each call.
QSGNode *MiniBlinkWrapper::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    if (m_isDestroying || !window()) {
        delete oldNode;
        return nullptr;
    }
    QImage frame;
    {
        QMutexLocker lock(&m_frameMutex);
        frame = m_frameCache;
    }
    if (frame.isNull()) {
        delete oldNode;
        return nullptr;
    }
    auto *node = static_cast<QSGSimpleTextureNode *>(oldNode);
    if (!node) {
        node = new QSGSimpleTextureNode;
        // The node frees its texture when the scene graph drops it with the item.
        node->setOwnsTexture(true);
    }
    node->setRect(boundingRect());
    // With the window's ratio set, a frame of device pixels maps to the item's logical rectangle.
    frame.setDevicePixelRatio(window()->effectiveDevicePixelRatio());
    // The frame is RGB32, so the texture can be marked opaque; if creation fails the previous
    // texture stays in place.
    if (QSGTexture *texture = window()->createTextureFromImage(frame, QQuickWindow::TextureIsOpaque)) {
        QSGTexture *previous = node->texture();
        // Ownership is switched off around the swap and the previous texture deleted by hand, so
        // the node ends up owning only the new one.
        node->setOwnsTexture(false);
        node->setTexture(texture);
        node->setOwnsTexture(true);
        delete previous;
    }
    // A new node whose first texture could not be made is dropped rather than returned empty.
    if (!node->texture()) {
        delete node;
        return nullptr;
    }
    return node;
}

void MiniBlinkWrapper::componentComplete()
{
    QQuickItem::componentComplete();
}

void MiniBlinkWrapper::fireMouse(unsigned message, const QPointF &position, unsigned flags)
{
    // The view is laid out in device pixels, so positions are scaled like its size.
    const qreal ratio = qApp->devicePixelRatio();
    webview::miniblinkFunctions()->fireMouseEvent(webView(), message, int(std::lround(position.x() * ratio)),
                                                  int(std::lround(position.y() * ratio)), flags);
}

void MiniBlinkWrapper::mousePressEvent(QMouseEvent *event)
{
    if (!webView())
        return;
    // A press is what turns keyboard input on; key and input-method events are ignored until one
    // happens, and focus out turns it off again.
    forceActiveFocus();
    m_inputActive = true;
    // A right press goes out as message 513 with flag 2, which the engine reads as the right
    // button.
    fireMouse(kLeftButtonDown, event->localPos(), buttonFlag(event->button()));
}

void MiniBlinkWrapper::mouseReleaseEvent(QMouseEvent *event)
{
    if (!webView())
        return;
    fireMouse(kLeftButtonUp, event->localPos(), buttonFlag(event->button()));
}

void MiniBlinkWrapper::mouseMoveEvent(QMouseEvent *event)
{
    if (!webView())
        return;
    fireMouse(kMouseMove, event->localPos(), buttonsFlags(event->buttons()));
}

void MiniBlinkWrapper::hoverMoveEvent(QHoverEvent *event)
{
    if (!webView())
        return;
    fireMouse(kMouseMove, event->posF(), 0);
}

void MiniBlinkWrapper::wheelEvent(QWheelEvent *event)
{
    if (!webView())
        return;
    const qreal ratio = qApp->devicePixelRatio();
    const QPointF position = event->position();
    // Qt reports eighths of a degree and the engine takes whole degrees: one notch of 120 becomes
    // 15.
    const int delta = int(std::lround(event->angleDelta().y() * 0.125));
    webview::miniblinkFunctions()->fireMouseWheelEvent(webView(), int(position.x() * ratio),
                                                       int(position.y() * ratio), delta, 0);
}

void MiniBlinkWrapper::keyPressEvent(QKeyEvent *event)
{
    if (!webView() || !m_inputActive)
        return;
    const WkeFunctions *wke = webview::miniblinkFunctions();
    m_keyFlags = modifierFlags(event->modifiers());
    // Backspace is sent as a key-down and then as character 8, the way a desktop keyboard produces
    // it.
    if (event->key() == Qt::Key_Backspace) {
        wke->fireKeyPressEvent(webView(), 8, m_keyFlags, false);
        wke->fireKeyPressEvent(webView(), 8, m_keyFlags, true);
    } else {
        wke->fireKeyPressEvent(webView(), virtualKeyCode(event), m_keyFlags, false);
        const QString text = event->text();
        // Only the first UTF-16 unit of the event's text is sent as the character.
        if (!text.isEmpty())
            wke->fireKeyPressEvent(webView(), text.at(0).unicode(), m_keyFlags, true);
    }
    event->accept();
}

void MiniBlinkWrapper::keyReleaseEvent(QKeyEvent *event)
{
    if (!webView() || !m_inputActive)
        return;
    // Modifiers accumulate onto those kept from the press, so a release keeps any modifier that
    // was down at either point.
    m_keyFlags |= modifierFlags(event->modifiers());
    webview::miniblinkFunctions()->fireKeyUpEvent(webView(), virtualKeyCode(event), m_keyFlags, false);
    event->accept();
}

void MiniBlinkWrapper::inputMethodEvent(QInputMethodEvent *event)
{
    if (!webView() || !m_inputActive)
        return;
    const QString commit = event->commitString();
    // Each UTF-16 unit goes as its own character event, so a surrogate pair arrives as two
    // consecutive calls.
    for (const QChar unit : commit)
        webview::miniblinkFunctions()->fireKeyPressEvent(webView(), unit.unicode(), m_keyFlags, true);
    event->accept();
}

QVariant MiniBlinkWrapper::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (m_inputActive) {
        if (query == Qt::ImEnabled)
            return true;
        // Reports the whole item as the cursor area, so the input method places its window against
        // the view.
        if (query == Qt::ImCursorRectangle)
            return boundingRect();
    }
    return QVariant();
}

void MiniBlinkWrapper::focusInEvent(QFocusEvent *event)
{
    QQuickItem::focusInEvent(event);
    if (window())
        window()->requestActivate();
}

void MiniBlinkWrapper::focusOutEvent(QFocusEvent *event)
{
    QQuickItem::focusOutEvent(event);
    m_inputActive = false;
}

void MiniBlinkWrapper::warmup()
{
    if (g_miniblinkWarmupDone)
        return;
    g_miniblinkWarmupDone = true;
    // The throwaway view pays for engine start-up and opening the storage ahead of the first real
    // item; its buffer is freed when it leaves scope.
    OffscreenView view;
    setUpView(view);
    releaseView(view);
}
