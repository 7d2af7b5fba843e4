// Pictures the program made on the user's storage (previews, the stored avatar), read for QML off
// the GUI thread.
#pragma once

#include <QQuickAsyncImageProvider>

class QQmlEngine;

namespace app {

// "image://preview/<percent-encoded local path>": a file:// source is resolved by the engine's
// file selector on the GUI thread (a stat of the file and of "+selector" folders beside it); this
// scheme is not, and the file is read in the bulk lane.
class LocalImageProvider : public QQuickAsyncImageProvider
{
public:
    static constexpr const char kName[] = "preview";

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
};

// Registers the provider with engine unless it has one already.
void addLocalImageProvider(QQmlEngine *engine);

} // namespace app
