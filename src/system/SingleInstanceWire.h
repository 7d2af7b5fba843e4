// What passes between a later start and the running program: the line a start sends, the
// running program's answers, and the bounds both sides keep. Both ends use it; it uses neither.
#pragma once

#include <QByteArray>
#include <QString>

namespace singleinstancewire {

// The running program took the message: its file will be in the list.
inline constexpr char kAccepted[] = "{\"action\":\"accepted\"}\n";
// The running program is quitting and takes nothing more: the start tries again, and becomes the
// running program itself once the quitting one has let its endpoint go.
inline constexpr char kRefused[] = "{\"action\":\"refused\"}\n";
inline constexpr int kMaxAnswerBytes = 256;

// A partial line longer than this is never a message of ours: the peer is dropped.
inline constexpr int kMaxPayloadBytes = 64 * 1024;
// Beyond this many open connections the oldest makes room (once what it sent is read), so idle
// connections can never use up the descriptors.
inline constexpr int kMaxPeers = 32;
// A real start sends its line at once; a peer silent for longer is dropped.
inline constexpr int kDefaultPeerTimeoutMs = 3000;
// How often the running program makes sure it still listens.
inline constexpr int kDefaultListenCheckMs = 1000;

// One compact JSON object and a line feed; the file only when the trimmed URL is not empty.
QByteArray encodeMessage(const QString &mediaFileUrl);
// True for an "activate" message; the trimmed file URL, maybe empty, goes to *mediaFileUrl.
bool parseMessage(const QByteArray &line, QString *mediaFileUrl);

} // namespace singleinstancewire
