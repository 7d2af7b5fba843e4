// Decodes the account's pictures one at a time on a thread of its own.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace user_pay {

// Even bounded, a picture costs up to about a second of one core to decode, and the account may
// change its picture many times in a row: on Qt's shared pool every one of them was decoded in
// full, ahead of the previews, probes and tool jobs queued behind them. Here a picture asked for
// while another is decoded waits, in place of any that waited before, and one that is no longer
// the latest is dropped before its decode and again before its encoding: only the latest picture
// costs a decode, memory stays near one picture's, and the pool is left alone.
class AvatarDecoder
{
public:
    // Runs on the decoder's thread with the picture as the JPEG file it is kept as and the
    // generation it was asked for under, while that is still the latest.
    using Done = std::function<void(const QByteArray &jpeg, quint64 generation)>;

    explicit AvatarDecoder(Done done);
    // Drops what waits and waits for the decode under way, which ends at its next step.
    ~AvatarDecoder();
    AvatarDecoder(const AvatarDecoder &) = delete;
    AvatarDecoder &operator=(const AvatarDecoder &) = delete;

    // The picture of the given generation, now the latest (the thread starts with the first).
    void decode(const QByteArray &body, const QString &address, quint64 generation);
    // A newer generation without a picture of its own (a new one on its way, or none any more):
    // what waits and what is under way are no longer wanted.
    void supersede(quint64 generation);
    // No picture waits and none is decoded.
    bool idle() const;

private:
    void run();
    bool isLatest(quint64 generation) const { return generation == m_latest.load(); }

    const Done m_done;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_busy = false;
    bool m_hasPending = false;
    QByteArray m_pendingBody;
    QString m_pendingAddress;
    quint64 m_pendingGeneration = 0;
    std::atomic<quint64> m_latest{0};
    std::thread m_thread;
};

} // namespace user_pay
