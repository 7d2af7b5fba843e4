// Scripted cloud and loopback result server of the video-to-text job's tests.
#include "V2tTestKit.h"

#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QThread>

namespace v2ttest {
namespace {

// Held until the test lets go; the limit only ends a test that hung holding it.
void waitWhile(const std::atomic_bool &flag)
{
    // The deadline is fixed when the wait begins. If the flag is still set when it expires, the
    // loop stops anyway and the caller goes on as if released. The flag is checked every 10 ms.
    const QDeadlineTimer limit(tvxtest::scaledMs(20000));
    while (flag.load() && !limit.hasExpired())
        QThread::msleep(10);
}

} // namespace

// The defaults script a clean run: the creation succeeds with tag T1 and one chunk of one
// uploaded, and the only state answer is 10000, which stateAnswer marks finished. The download
// query succeeds. A test changes these public fields before the job runs.
FakeCloud::FakeCloud(const QString &uploadCopyFolder) : m_copyFolder(uploadCopyFolder)
{
    createResult.success = true;
    createResult.serviceCode = 10000;
    createResult.taskTag = QStringLiteral("T1");
    createResult.uploadedChunkCount = 1;
    createResult.totalChunkCount = 1;
    states = {stateAnswer(10000, QStringLiteral("done"))};
    downResult.success = true;
    downResult.code = 10000;
}

void FakeCloud::initialize()
{
    ++initializeCount;
}

user_pay::CreateConvertTaskResult
FakeCloud::createConvertTask(const user_pay::CreateConvertTaskRequest &request)
{
    // The count rises before the copy, so the first creation copies to upload_1.mp3. An older file
    // of that name is removed first, so a copy from an earlier run cannot pass for this one. The
    // copy is taken before the hold, while the request's file is still where the job left it.
    const int n = ++createCount;
    const QString copy = m_copyFolder + QStringLiteral("/upload_%1.mp3").arg(n);
    QFile::remove(copy);
    const bool existed = QFileInfo::exists(request.filePath);
    if (existed)
        QFile::copy(request.filePath, copy);
    {
        QMutexLocker lock(&m_mutex);
        m_create = request;
        m_audioExisted = existed;
        m_uploadedCopy = existed ? copy : QString();
    }
    // creationWaiting is true only if the hold was set on entry. It tells a test that the job has
    // reached the creation and is blocked there. createFinished is set only after the hold is
    // released.
    creationWaiting = holdCreation.load();
    waitWhile(holdCreation);
    creationWaiting = false;
    createFinished = true;
    // The result is read after the hold ends, so the answer returned is whatever createResult
    // holds at that moment.
    QMutexLocker lock(&m_mutex);
    return createResult;
}

user_pay::QueryTaskStateResult FakeCloud::queryTaskState(const user_pay::QueryTaskStateRequest &request)
{
    // The answer is indexed by call count and clamped to the last entry. With states {20000,
    // 10000}, the first call gets 20000, the second gets 10000, and any later call gets 10000
    // again.
    QMutexLocker lock(&m_mutex);
    m_state = request;
    const int n = stateCount++;
    return states.at(qMin(n, states.size() - 1));
}

user_pay::QueryTaskDownResult FakeCloud::queryTaskDown(const user_pay::QueryTaskDownRequest &request)
{
    {
        QMutexLocker lock(&m_mutex);
        m_down = request;
        ++downCount;
    }
    // This uses the same hold pattern as the creation. downQueryWaiting shows the job is blocked
    // in the download query.
    downQueryWaiting = holdDownQuery.load();
    waitWhile(holdDownQuery);
    downQueryWaiting = false;
    QMutexLocker lock(&m_mutex);
    return downResult;
}

user_pay::CreateConvertTaskRequest FakeCloud::lastCreate() const
{
    QMutexLocker lock(&m_mutex);
    return m_create;
}

user_pay::QueryTaskStateRequest FakeCloud::lastState() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

user_pay::QueryTaskDownRequest FakeCloud::lastDown() const
{
    QMutexLocker lock(&m_mutex);
    return m_down;
}

QString FakeCloud::uploadedCopy() const
{
    QMutexLocker lock(&m_mutex);
    return m_uploadedCopy;
}

bool FakeCloud::audioExistedAtCreate() const
{
    QMutexLocker lock(&m_mutex);
    return m_audioExisted;
}

// 10000 means finished and 20000 means keep polling. Any other code, such as 18000, is neither,
// and it is left to the job to treat it as a failure.
user_pay::QueryTaskStateResult stateAnswer(int code, const QString &message)
{
    user_pay::QueryTaskStateResult state;
    state.code = code;
    state.message = message;
    state.finished = code == 10000;
    state.shouldPoll = code == 20000;
    return state;
}

ResultServer::ResultServer()
{
    // Port 0 lets the system pick a free port; url reads it back through serverPort.
    listen(QHostAddress::LocalHost, 0);
}

// This fails if either file cannot be opened or either read comes back empty. Once it succeeds,
// new connections start TLS and url switches to https.
bool ResultServer::useTls(const QString &certificatePath, const QString &keyPath)
{
    QFile certificate(certificatePath);
    QFile key(keyPath);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return false;
    m_certificate = certificate.readAll();
    m_key = key.readAll();
    return !m_certificate.isEmpty() && !m_key.isEmpty();
}

QString ResultServer::url(const QString &path) const
{
    const QString scheme = m_certificate.isEmpty() ? QStringLiteral("http") : QStringLiteral("https");
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(serverPort()).arg(path);
}

void ResultServer::setRoute(const QString &path, const Route &route)
{
    m_routes.insert(path, route);
}

int ResultServer::hits(const QString &path) const
{
    return m_hits.value(path);
}

QByteArray ResultServer::lastUserAgent() const
{
    return m_userAgent;
}

void ResultServer::incomingConnection(qintptr handle)
{
    // A QSslSocket serves both schemes; without a certificate it never starts encryption and stays
    // plain. The key is read as an EC key in PEM, so the key file must hold one.
    auto *socket = new QSslSocket(this);
    socket->setSocketDescriptor(handle);
    if (!m_certificate.isEmpty()) {
        socket->setLocalCertificate(QSslCertificate(m_certificate, QSsl::Pem));
        socket->setPrivateKey(QSslKey(m_key, QSsl::Ec, QSsl::Pem));
        socket->startServerEncryption();
    }
    // Each connection has its own buffer, shared with the lambda. Reads accumulate until the blank
    // line that ends the headers; any request body is ignored.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const int end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // The trimmed request line "GET /result/x.txt HTTP/1.1" splits into three words, and the
        // path is the second. A query string stays part of the path, so it must match a route
        // exactly.
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        buffer->clear();
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QString path = QString::fromLatin1(requestLine.value(1));
        for (const QByteArray &line : lines) {
            if (line.toLower().startsWith("user-agent:"))
                m_userAgent = line.mid(11).trimmed();
        }
        // Hits are counted before the route lookup, so unknown and held paths are counted too.
        m_hits[path] += 1;
        // An unscripted path gets the Route built here, with status 404 and the body "missing".
        const Route route = m_routes.value(path, Route{404, "missing", true, false, {}});
        // A held route never gets an answer. The socket stays open until the client gives up.
        if (route.hold)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Scripted\r\n";
        if (!route.location.isEmpty())
            head += "Location: " + route.location + "\r\n";
        QByteArray body = route.body;
        if (route.chunked) {
            head += "Transfer-Encoding: chunked\r\n";
            body.clear();
            // The body goes out in 16384-byte pieces, each prefixed with its size in hex. A
            // 40000-byte body becomes 4000, 4000 and 1c40 (7232 bytes), then the zero chunk.
            for (int at = 0; at < route.body.size(); at += 16384) {
                const QByteArray piece = route.body.mid(at, 16384);
                body += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
            body += "0\r\n\r\n";
        } else if (route.sendLength) {
            head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        }
        // Every answer closes its connection after writing, so each connection serves exactly one
        // request.
        head += "Connection: close\r\n\r\n";
        socket->write(head + body);
        socket->disconnectFromHost();
    });
}

} // namespace v2ttest
