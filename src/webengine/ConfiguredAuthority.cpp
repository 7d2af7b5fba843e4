// Verifying a page's certificate chain against the configured authority, with OpenSSL: Qt's
// own verification only knows the process-wide authorities.
#include "webengine/ConfiguredAuthority.h"

#include "core/BuildConfig.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>
#include <vector>

namespace webengine {
namespace {

struct X509Free
{
    void operator()(X509 *x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Parses the DER form; an empty encoding or one OpenSSL cannot parse gives null, which callers
// skip or treat as failure. d2i_X509 advances only the local pointer.
X509Ptr toX509(const QSslCertificate &certificate)
{
    const QByteArray der = certificate.toDer();
    const auto *data = reinterpret_cast<const unsigned char *>(der.constData());
    return X509Ptr(der.isEmpty() ? nullptr : d2i_X509(nullptr, &data, der.size()));
}

} // namespace

// Builds a store of the given authorities only and checks the chain's first certificate against
// it, for TLS server use and for the host. An empty argument, an unparsable leaf, a failed
// allocation or a failed setting gives false.
bool chainVerifiesTo(const QList<QSslCertificate> &chain, const QList<QSslCertificate> &authorities,
                     const QString &host)
{
    if (chain.isEmpty() || authorities.isEmpty() || host.isEmpty())
        return false;
    const std::unique_ptr<X509_STORE, void (*)(X509_STORE *)> store(X509_STORE_new(), X509_STORE_free);
    const X509Ptr leaf = toX509(chain.first());
    const std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509) *)> untrusted(
        sk_X509_new_null(), [](STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); });
    const std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX *)> context(X509_STORE_CTX_new(),
                                                                              X509_STORE_CTX_free);
    if (!store || !leaf || !untrusted || !context)
        return false;
    int anchors = 0;
    for (const QSslCertificate &authority : authorities) {
        const X509Ptr x = toX509(authority);
        // The store takes its own reference, so x may be freed at the end of the iteration;
        // authorities that fail to parse or add are skipped, and with none left nothing can
        // verify.
        anchors += x && X509_STORE_add_cert(store.get(), x.get()) == 1 ? 1 : 0;
    }
    if (anchors == 0)
        return false;
    // What the server sent beyond its own certificate only helps to build the path; it is
    // never trusted for itself.
    for (int i = 1; i < chain.size(); ++i) {
        X509Ptr x = toX509(chain.at(i));
        // After a successful push the stack owns the certificate, so the pointer lets go; on
        // failure the pointer frees it. The stack's deleter frees the pushed ones.
        if (x && sk_X509_push(untrusted.get(), x.get()) > 0)
            x.release();
    }
    if (X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return false;
    X509_VERIFY_PARAM *parameters = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_SSL_SERVER);
    // libssl's default security level, which the program's libcurl calls verify at: without
    // it, keys and signatures too weak for those calls (RSA-1024, SHA-1) would pass here.
    X509_VERIFY_PARAM_set_auth_level(parameters, 2);
    // An IP address is matched against the certificate's address entries, any other host as a
    // name; QUrl::toAce gives the ASCII form of an international name, or empty when it cannot,
    // which fails.
    const bool isAddress = !QHostAddress(host).isNull();
    const QByteArray name = isAddress ? host.toLatin1() : QUrl::toAce(host);
    if (name.isEmpty() ||
        (isAddress ? X509_VERIFY_PARAM_set1_ip_asc(parameters, name.constData())
                   : X509_VERIFY_PARAM_set1_host(parameters, name.constData(), size_t(name.size()))) != 1)
        return false;
    return X509_verify_cert(context.get()) == 1;
}

namespace {

struct Waiter
{
    QPointer<QObject> context;
    std::function<void(const QList<QSslCertificate> &)> done;
};

struct AuthorityRead
{
    // All fields are read and written under this mutex: started makes the file read once per
    // process, read marks the result ready, and waiters are those to call when it is.
    std::mutex mutex;
    bool started = false;
    bool read = false;
    QList<QSslCertificate> authorities;
    std::vector<Waiter> waiters;
};

AuthorityRead &authorityRead()
{
    static AuthorityRead state;
    return state;
}

void readAuthorities()
{
    // The file is read outside the lock; the result is then published and the waiters taken under
    // it, so a caller arriving afterwards finds read set and is answered at once.
    const QString caFile = platform::config::webApiCaFile();
    // No file configured: the system's authorities, which Chromium already knows.
    const QList<QSslCertificate> authorities =
        caFile.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(caFile);
    std::vector<Waiter> waiters;
    {
        AuthorityRead &state = authorityRead();
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.authorities = authorities;
        state.read = true;
        waiters.swap(state.waiters);
    }
    // Each waiter is called later on the application's thread through a queued call, and skipped
    // there if its context object is gone; without an application instance the waiters are
    // dropped.
    QCoreApplication *app = QCoreApplication::instance();
    for (Waiter &waiter : waiters) {
        if (!app)
            break;
        QMetaObject::invokeMethod(
            app,
            [waiter = std::move(waiter), authorities] {
                if (waiter.context)
                    waiter.done(authorities);
            },
            Qt::QueuedConnection);
    }
}

} // namespace

void readConfiguredAuthorityInBackground()
{
    AuthorityRead &state = authorityRead();
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        if (state.started)
            return;
        state.started = true;
    }
    // Later calls return at once; the read itself runs on the global thread pool.
    QThreadPool::globalInstance()->start(readAuthorities);
}

bool configuredAuthorityRead(QList<QSslCertificate> *authorities)
{
    AuthorityRead &state = authorityRead();
    const std::lock_guard<std::mutex> lock(state.mutex);
    // Until the read has ended, returns false and leaves the output untouched.
    if (state.read)
        *authorities = state.authorities;
    return state.read;
}

void whenConfiguredAuthorityRead(QObject *context, std::function<void(const QList<QSslCertificate> &)> done)
{
    AuthorityRead &state = authorityRead();
    QList<QSslCertificate> authorities;
    bool read = false;
    bool start = false;
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        read = state.read;
        if (read) {
            authorities = state.authorities;
        } else {
            state.waiters.push_back(Waiter{context, std::move(done)});
            start = !state.started;
            state.started = true;
        }
    }
    // Once read, done runs at once on the caller's thread, outside the lock; otherwise it waits
    // for the queued call, and the first waiter to find no read started also starts one.
    if (read)
        done(authorities);
    else if (start)
        QThreadPool::globalInstance()->start(readAuthorities);
}

} // namespace webengine
