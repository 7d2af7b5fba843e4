// Keys and the pointer sent to the X server of $DISPLAY through XTest, as a user's would come.
#pragma once

#include <QLibrary>
#include <QString>

namespace tvxtest {

// XTest reached at run time, so the test needs no X development headers.
class XTestInput
{
public:
    XTestInput()
    {
        m_x11.setFileNameAndVersion(QStringLiteral("X11"), 6);
        m_xtst.setFileNameAndVersion(QStringLiteral("Xtst"), 6);
        if (!m_x11.load() || !m_xtst.load())
            return;
        m_open = reinterpret_cast<OpenFn>(m_x11.resolve("XOpenDisplay"));
        m_close = reinterpret_cast<CloseFn>(m_x11.resolve("XCloseDisplay"));
        m_flush = reinterpret_cast<FlushFn>(m_x11.resolve("XFlush"));
        m_keycode = reinterpret_cast<KeycodeFn>(m_x11.resolve("XKeysymToKeycode"));
        m_keysym = reinterpret_cast<KeysymFn>(m_x11.resolve("XKeycodeToKeysym"));
        m_fakeKey = reinterpret_cast<FakeKeyFn>(m_xtst.resolve("XTestFakeKeyEvent"));
        m_fakeMotion = reinterpret_cast<FakeMotionFn>(m_xtst.resolve("XTestFakeMotionEvent"));
        m_fakeButton = reinterpret_cast<FakeButtonFn>(m_xtst.resolve("XTestFakeButtonEvent"));
        if (m_open && m_close && m_flush && m_keycode && m_keysym && m_fakeKey && m_fakeMotion &&
            m_fakeButton)
            m_display = m_open(nullptr);
    }
    ~XTestInput()
    {
        if (m_display)
            m_close(m_display);
    }
    bool ready() const { return m_display != nullptr; }

    void moveTo(int x, int y)
    {
        m_fakeMotion(m_display, -1, x, y, 0);
        m_flush(m_display);
    }

    // A left click where the pointer is.
    void click()
    {
        m_fakeButton(m_display, 1, 1, 0);
        m_fakeButton(m_display, 1, 0, 0);
        m_flush(m_display);
    }

    void tapSpace() { tap(0x20); } // XK_space

    void tapReturn() { tap(0xff0d); } // XK_Return

    void tapEscape() { tap(0xff1b); } // XK_Escape

    // Types text of printable ASCII characters, with the shift key where the keyboard's map puts
    // a character on a key's second level; false when a character has no key.
    bool type(const QString &text)
    {
        for (const QChar c : text) {
            // Latin-1's key symbols are the characters' codes.
            if (c.unicode() < 0x20 || c.unicode() > 0x7e || !tap(c.unicode()))
                return false;
        }
        return true;
    }

private:
    bool tap(unsigned long keysym)
    {
        const unsigned char code = m_keycode(m_display, keysym);
        if (code == 0)
            return false;
        const bool shifted = m_keysym(m_display, code, 0) != keysym;
        const unsigned char shift = m_keycode(m_display, 0xffe1); // XK_Shift_L
        if (shifted)
            m_fakeKey(m_display, shift, 1, 0);
        m_fakeKey(m_display, code, 1, 0);
        m_fakeKey(m_display, code, 0, 0);
        if (shifted)
            m_fakeKey(m_display, shift, 0, 0);
        m_flush(m_display);
        return true;
    }

    using OpenFn = void *(*)(const char *);
    using CloseFn = int (*)(void *);
    using FlushFn = int (*)(void *);
    using KeycodeFn = unsigned char (*)(void *, unsigned long);
    using KeysymFn = unsigned long (*)(void *, unsigned char, int);
    using FakeKeyFn = int (*)(void *, unsigned int, int, unsigned long);
    using FakeMotionFn = int (*)(void *, int, int, int, unsigned long);
    using FakeButtonFn = int (*)(void *, unsigned int, int, unsigned long);

    QLibrary m_x11;
    QLibrary m_xtst;
    OpenFn m_open = nullptr;
    CloseFn m_close = nullptr;
    FlushFn m_flush = nullptr;
    KeycodeFn m_keycode = nullptr;
    KeysymFn m_keysym = nullptr;
    FakeKeyFn m_fakeKey = nullptr;
    FakeMotionFn m_fakeMotion = nullptr;
    FakeButtonFn m_fakeButton = nullptr;
    void *m_display = nullptr;
};

} // namespace tvxtest
