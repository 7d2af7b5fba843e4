// The signed-in account's picture, fetched once per applied account, decoded on a thread of its
// own and kept as one JPEG file.
#include "user_pay/AccountManager.h"
#include "user_pay/AccountManagerInternal.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/Log.h"
#include "user_pay/AvatarDecoder.h"
#include "webapi/BlockingHttp.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QUrl>

#include <atomic>
#include <thread>

namespace user_pay {

namespace {
// An avatar is a few hundred kilobytes at most; anything far larger is not a picture for us.
constexpr qint64 kMaxAvatarBytes = 8 * 1024 * 1024;
constexpr int kAvatarTimeoutMs = 5000;
// How soon an abandoned transfer notices it.
constexpr long kAvatarCancelCheckMs = 20;

} // namespace

QString AccountManager::avatarCacheFilePath()
{
    return app::appDataFilePath(QStringLiteral("avatar_cache.jpg"));
}

QString AccountManager::normalizeAvatarDownloadUrl(const QString &address)
{
    // An https address stays https: the picture and the request never travel in clear.
    return address.trimmed();
}

void AccountManager::updateAvatarLocalPath(const QString &avatarAddress)
{
    const QString address = normalizeAvatarDownloadUrl(avatarAddress);
    avatarLocalPath.clear();
    const quint64 generation = ++avatarGeneration;
    supersedeAvatar();
    if (address.isEmpty() || quitting)
        return;

    // Fetched with libcurl rather than Qt's network manager, which also reads file: and data:
    // addresses: the address is the server's, and only http and https may be fetched, before and
    // after every redirect (a local pipe named here would hold the GUI thread for ever).
    webapi::BlockingRequest request;
    request.url = QUrl(address).toEncoded().toStdString();
    request.headers = {"User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tavrixo/1.0",
                       "Accept: image/*,*/*;q=0.8"};
    request.followRedirects = true;
    request.timeoutMs = kAvatarTimeoutMs;
    request.maxBodyBytes = kMaxAvatarBytes;
    QByteArray body;
    request.sink = [&body](const char *data, size_t size) {
        body.append(data, int(size));
        return true;
    };
    std::atomic<bool> abandon{false};
    request.cancelled = [&abandon] { return abandon.load(); };
    request.checkMs = kAvatarCancelCheckMs;

    // The transfer runs on a thread of its own while the GUI thread keeps serving its events,
    // as it did while the network manager's reply was on its way. The thread fills only the body
    // and the result and then ends the local loop, and the GUI thread reads them once it has
    // joined it. A quit of the program (a quit signal, the window closed) ends every running
    // event loop, this one too: the transfer is then abandoned at once rather than waited out.
    webapi::BlockingResult fetched;
    std::atomic<bool> done{false};
    QEventLoop loop;
    std::thread transfer([&] {
        fetched = webapi::blockingTransfer(request);
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    if (!done) {
        quitting = true;
        abandon = true;
    }
    transfer.join();
    if (quitting) {
        TVX_LOG_INFO << "[AccountManager][Avatar] download abandoned, the program quits, url ="
                     << app::maskAddress(address);
        return;
    }

    if (fetched.outcome == webapi::BlockingOutcome::TimedOut ||
        fetched.outcome == webapi::BlockingOutcome::TooLarge) {
        TVX_LOG_WARN << (fetched.outcome == webapi::BlockingOutcome::TooLarge
                             ? "[AccountManager][Avatar] avatar too large, url ="
                             : "[AccountManager][Avatar] download timeout, url =")
                     << app::maskAddress(address);
        return;
    }
    if (!fetched.ok()) {
        TVX_LOG_WARN << "[AccountManager][Avatar] download failed, url =" << app::maskAddress(address)
                     << "error =" << app::logExcerpt(QString::fromStdString(fetched.error));
        return;
    }
    const QByteArray contentType = QByteArray::fromStdString(fetched.contentType).toLower();
    if (body.isEmpty() || !contentType.startsWith("image/")) {
        TVX_LOG_WARN << "[AccountManager][Avatar] invalid avatar payload, url =" << app::maskAddress(address)
                     << "content-type =" << contentType << "bytes =" << body.size();
        return;
    }
    startAvatarDecode(body, address, generation);
}

void AccountManager::startAvatarDecode(const QByteArray &body, const QString &address, quint64 generation)
{
    // Even bounded, a decode costs up to about a second: it runs on the decoder's thread, so that
    // neither the window nor the settling of the account at start-up waits for it.
    if (!avatarDecoder) {
        // The decoder's thread reaches the manager only through the gate.
        const std::shared_ptr<CallbackGate> g = gate;
        avatarDecoder = std::make_unique<AvatarDecoder>([g](const QByteArray &jpeg, quint64 decoded) {
            g->post([jpeg, decoded](AccountManager *m) { m->storeAvatar(jpeg, decoded); });
        });
    }
    avatarDecoder->decode(body, address, generation);
}

void AccountManager::supersedeAvatar()
{
    if (avatarDecoder)
        avatarDecoder->supersede(avatarGeneration);
}

bool AccountManager::avatarDecodeIdle() const
{
    return (!avatarDecoder || avatarDecoder->idle()) && avatarStoreAwaited == 0;
}

void AccountManager::changeAvatarFile(app::DeferredFileWriter::Write change)
{
    if (!avatarWriter)
        avatarWriter =
            std::make_unique<app::DeferredFileWriter>(avatarPath, QStringLiteral("[AccountManager][Avatar]"));
    avatarWriter->submitWrite(std::move(change));
}

void AccountManager::storeAvatar(const QByteArray &jpeg, quint64 generation)
{
    // A newer picture was asked for, or the account was cleared, while this one was decoded.
    if (generation != avatarGeneration || quitting)
        return;
    // The file is replaced on the writer's thread, which waits for the disk (a stalled home holds
    // its sync for as long as it likes); the picture is shown once it is there. A sign-out's
    // removal of the file goes the same way, so it always comes after the picture it removes.
    avatarStoreAwaited = generation;
    const std::shared_ptr<CallbackGate> g = gate;
    changeAvatarFile([g, jpeg, generation, cachePath = avatarPath] {
        // Private to the user like the account file it belongs to.
        const bool written =
            app::writeFileAtomically(cachePath, jpeg, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        g->post([written, generation](AccountManager *m) { m->avatarStored(written, generation); });
        return written;
    });
}

void AccountManager::avatarStored(bool written, quint64 generation)
{
    if (generation == avatarStoreAwaited)
        avatarStoreAwaited = 0;
    if (!written) {
        TVX_LOG_WARN << "[AccountManager][Avatar] failed to write avatar cache, path =" << avatarPath;
        return;
    }
    if (generation != avatarGeneration || quitting)
        return;
    avatarLocalPath = QString::fromLatin1(QUrl::fromLocalFile(avatarPath).toEncoded());
    TVX_LOG_INFO << "[AccountManager][Avatar] cached avatar path =" << avatarLocalPath;
    emit accountInfoChanged();
}

} // namespace user_pay
