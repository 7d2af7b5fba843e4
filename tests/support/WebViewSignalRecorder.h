// The names of a web view item's signals in the order they came.
#pragma once

#include "webview/MiniBlinkWrapper.h"

#include <QObject>
#include <QStringList>

namespace tvxtest {

class WebViewSignalRecorder : public QObject
{
public:
    explicit WebViewSignalRecorder(MiniBlinkWrapper *item)
    {
        // Each lambda uses the recorder as context, so its connection ends when the recorder is
        // destroyed.
        connect(item, &MiniBlinkWrapper::urlChanged, this, [this] { names << "urlChanged"; });
        connect(item, &MiniBlinkWrapper::loadingChanged, this, [this] { names << "loadingChanged"; });
        connect(item, &MiniBlinkWrapper::loadStarted, this, [this] { names << "loadStarted"; });
        connect(item, &MiniBlinkWrapper::firstFrameRendered, this, [this] { names << "firstFrameRendered"; });
        // The load result goes into the name, so a test compares a single list.
        connect(item, &MiniBlinkWrapper::loadFinished, this,
                [this](bool ok) { names << (ok ? "loadFinished(true)" : "loadFinished(false)"); });
    }
    // Names are only appended, in emission order; nothing clears the list.
    QStringList names;
};

} // namespace tvxtest
