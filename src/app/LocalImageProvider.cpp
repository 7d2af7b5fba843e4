// Reads the program's own pictures for QML in the bulk lane.
#include "app/LocalImageProvider.h"

#include "tasks/PoolJob.h"

#include <QImage>
#include <QImageReader>
#include <QQmlEngine>
#include <QUrl>

namespace app {

namespace {

// The program's pictures are small; a size past this is not one of them.
constexpr qint64 kMaxPixels = qint64(8192) * 8192;

class LocalImageResponse : public QQuickImageResponse
{
public:
    LocalImageResponse(const QString &path, const QSize &requestedSize)
    {
        // Created on the image reader's thread, which the result comes back to.
        startPoolJob(
            pooljob::Lane::Bulk, this, [path, requestedSize] { return read(path, requestedSize); },
            [this](const QImage &image) {
                m_image = image;
                emit finished();
            });
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    QString errorString() const override
    {
        return m_image.isNull() ? QStringLiteral("cannot read the picture") : QString();
    }

private:
    static QImage read(const QString &path, const QSize &requestedSize)
    {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPixels)
            return QImage();
        if (requestedSize.width() > 0 || requestedSize.height() > 0) {
            QSize scaled = size;
            scaled.scale(requestedSize.width() > 0 ? requestedSize.width() : size.width(),
                         requestedSize.height() > 0 ? requestedSize.height() : size.height(),
                         Qt::KeepAspectRatioByExpanding);
            if (scaled.width() < size.width())
                reader.setScaledSize(scaled);
        }
        return reader.read();
    }

    QImage m_image;
};

} // namespace

QQuickImageResponse *LocalImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    return new LocalImageResponse(QUrl::fromPercentEncoding(id.toUtf8()), requestedSize);
}

void addLocalImageProvider(QQmlEngine *engine)
{
    if (engine && !engine->imageProvider(QLatin1String(LocalImageProvider::kName)))
        engine->addImageProvider(QLatin1String(LocalImageProvider::kName), new LocalImageProvider);
}

} // namespace app
