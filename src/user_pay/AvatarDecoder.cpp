// The account pictures' own decoding thread: the latest picture only, one at a time.
#include "user_pay/AvatarDecoder.h"

#include "core/Log.h"
#include "user_pay/AvatarImage.h"

#include <QBuffer>
#include <QImage>

#include <utility>

namespace user_pay {

AvatarDecoder::AvatarDecoder(Done done) : m_done(std::move(done)) {}

AvatarDecoder::~AvatarDecoder()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_hasPending = false;
        m_pendingBody.clear();
        ++m_latest;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void AvatarDecoder::decode(const QByteArray &body, const QString &address, quint64 generation)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pendingBody = body;
        m_pendingAddress = address;
        m_pendingGeneration = generation;
        m_hasPending = true;
        m_latest = generation;
        if (!m_thread.joinable())
            m_thread = std::thread(&AvatarDecoder::run, this);
    }
    m_wake.notify_all();
}

void AvatarDecoder::supersede(quint64 generation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_latest = generation;
    if (m_pendingGeneration != generation) {
        m_hasPending = false;
        m_pendingBody.clear();
    }
}

bool AvatarDecoder::idle() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_hasPending && !m_busy;
}

void AvatarDecoder::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_hasPending; });
        if (m_stopping)
            return;
        const QByteArray body = std::exchange(m_pendingBody, QByteArray());
        const QString address = m_pendingAddress;
        const quint64 generation = m_pendingGeneration;
        m_hasPending = false;
        m_busy = true;
        lock.unlock();
        // Each step is taken only while its picture is still the latest.
        QByteArray jpeg;
        if (isLatest(generation)) {
            QString refusal;
            const QImage image = decodeAvatarImage(body, &refusal);
            if (image.isNull()) {
                TVX_LOG_WARN << "[AccountManager][Avatar] picture refused, url =" << app::maskAddress(address)
                             << ":" << refusal;
            } else if (isLatest(generation)) {
                QBuffer buffer(&jpeg);
                buffer.open(QIODevice::WriteOnly);
                if (!image.save(&buffer, "JPG", 92) || jpeg.isEmpty()) {
                    TVX_LOG_WARN << "[AccountManager][Avatar] encode jpg failed, url ="
                                 << app::maskAddress(address);
                    jpeg.clear();
                }
            }
        }
        if (!jpeg.isEmpty() && isLatest(generation))
            m_done(jpeg, generation);
        lock.lock();
        m_busy = false;
    }
}

} // namespace user_pay
