// The certificate authority the program's own web calls trust ("webapi/ca_file" of the build
// configuration), for the sign-in pages as well: Chromium knows only the system's authorities.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>

class QObject;

namespace webengine {

// True when chain (the server's certificate first) verifies up to one of authorities: every
// signature, every certificate's dates and the server's use, keys and signatures as strong as
// libssl's default security level asks, and host (a name or an address) named by the server's
// certificate. Nothing else counts, whatever the chain's names claim.
bool chainVerifiesTo(const QList<QSslCertificate> &chain, const QList<QSslCertificate> &authorities,
                     const QString &host);

// The authorities of the configured CA file (none when no file is configured), read once on a
// worker: the build configuration's file and the CA file are read there, never by a page's
// certificate check on the GUI thread. The engine's start begins the read.
void readConfiguredAuthorityInBackground();
// Whether the read is done, and then its authorities.
bool configuredAuthorityRead(QList<QSslCertificate> *authorities);
// Calls done on the GUI thread with the authorities once they are read, unless context is gone
// by then.
void whenConfiguredAuthorityRead(QObject *context, std::function<void(const QList<QSslCertificate> &)> done);

} // namespace webengine
