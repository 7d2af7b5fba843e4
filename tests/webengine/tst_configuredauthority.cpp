// The sign-in pages' certificate check against the configured authority: only a chain whose
// signatures lead to it, for the host its server certificate names, passes; names that merely
// look right do not, nor keys and signatures weaker than the program's other web calls take.
#include "TestSupport.h"
#include "webengine/ConfiguredAuthority.h"

#include <QSslCertificate>
#include <QtTest>

namespace {

// Succeeds only when the process started, did not time out or crash, and exited with 0. A missing
// openssl binary therefore fails the QVERIFY in initTestCase instead of leaving certificate files
// that are never written.
bool openssl(const QStringList &args)
{
    const tvxtest::ProcessResult run = tvxtest::runProcess(QStringLiteral("openssl"), args, 30000);
    return run.started && !run.timedOut && !run.crashed && run.exitCode == 0;
}

// These are P-256 EC key options. Every authority and the default server key use them, so the RSA
// rows differ from "server" only in the key they pass.
const QStringList kEcKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"};

// Writes dir/file.key, left unencrypted by -nodes, and a self-signed dir/file.pem valid for two
// days with subject CN=name. makeCa("impostor", "Tavrixo Test CA") gives the same subject as "ca"
// but a different key.
bool makeCa(const QString &dir, const QString &file, const QString &name)
{
    return openssl(QStringList{"req", "-x509"} + kEcKey +
                   QStringList{"-nodes", "-keyout", dir + "/" + file + ".key", "-out",
                               dir + "/" + file + ".pem", "-days", "2", "-subj", "/CN=" + name});
}

// A server certificate signed by ca with the given key and digest (or self-signed when ca is empty).
bool makeServer(const QString &dir, const QString &file, const QString &ca, const QString &altName,
                const QStringList &key = kEcKey, const QString &digest = QStringLiteral("sha256"))
{
    const QString base = dir + "/" + file;
    tvxtest::writeFile(base + ".ext", "subjectAltName=" + altName.toUtf8() + "\n");
    if (ca.isEmpty())
        return openssl(QStringList{"req", "-x509"} + key +
                       QStringList{"-nodes", "-keyout", base + ".key", "-out", base + ".pem", "-days", "2",
                                   "-subj", "/CN=server", "-addext", "subjectAltName=" + altName});
    // Makes a CSR, then signs it with dir/ca.key. The && skips signing when the CSR fails, and "-"
    // + digest becomes "-sha256" or "-sha1".
    return openssl(QStringList{"req"} + key +
                   QStringList{"-nodes", "-keyout", base + ".key", "-out", base + ".csr", "-subj",
                               "/CN=server"}) &&
           openssl({"x509", "-req", "-in", base + ".csr", "-CA", dir + "/" + ca + ".pem", "-CAkey",
                    dir + "/" + ca + ".key", "-CAcreateserial", "-out", base + ".pem", "-days", "2",
                    "-" + digest, "-extfile", base + ".ext"});
}

} // namespace

class ConfiguredAuthorityTest : public QObject
{
    Q_OBJECT
    QString m_dir;

    // value(0) yields a null certificate when the file is missing or unreadable.
    // onlyAChainThatVerifiesPasses rejects nulls first, so such a file cannot pass as a correctly
    // untrusted chain.
    QSslCertificate certificate(const QString &file) const
    {
        return QSslCertificate::fromPath(m_dir + "/" + file + ".pem").value(0);
    }

private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        m_dir = tvxtest::scratchPath(QStringLiteral("authorities"));
        // The directory must exist before openssl writes keys, certificates and serial files into
        // it. Every certificate is made once, here, and shared by all rows.
        QVERIFY(QDir().mkpath(m_dir));
        // "impostor" bears the configured authority's very name with a key of its own.
        QVERIFY(makeCa(m_dir, "ca", "Tavrixo Test CA") && makeCa(m_dir, "other", "Other CA") &&
                makeCa(m_dir, "impostor", "Tavrixo Test CA"));
        QVERIFY(makeServer(m_dir, "server", "ca", "IP:127.0.0.1,DNS:acct.example.test") &&
                makeServer(m_dir, "byother", "other", "IP:127.0.0.1") &&
                makeServer(m_dir, "byimpostor", "impostor", "IP:127.0.0.1"));
        // What libssl's default security level refuses, beside what it takes.
        QVERIFY(makeServer(m_dir, "rsa2048", "ca", "IP:127.0.0.1", {"-newkey", "rsa:2048"}) &&
                makeServer(m_dir, "rsa1024", "ca", "IP:127.0.0.1", {"-newkey", "rsa:1024"}) &&
                makeServer(m_dir, "sha1", "ca", "IP:127.0.0.1", kEcKey, "sha1") &&
                makeServer(m_dir, "selfsigned", QString(), "IP:127.0.0.1"));
    }

    // Each row names files in m_dir. chain lists the server's certificate first, followed by any
    // certificates it sends along; authorities are the configured ones; host is the name checked
    // against the server certificate.
    void onlyAChainThatVerifiesPasses_data()
    {
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<QStringList>("authorities");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("signed by it, address")
            << QStringList{"server"} << QStringList{"ca"} << "127.0.0.1" << true;
        QTest::newRow("signed by it, name")
            << QStringList{"server"} << QStringList{"ca"} << "acct.example.test" << true;
        QTest::newRow("with the authority sent along")
            << QStringList{"server", "ca"} << QStringList{"ca"} << "127.0.0.1" << true;
        QTest::newRow("one of several authorities")
            << QStringList{"server"} << QStringList{"other", "ca"} << "127.0.0.1" << true;
        QTest::newRow("another host") << QStringList{"server"} << QStringList{"ca"} << "127.0.0.2" << false;
        QTest::newRow("another name")
            << QStringList{"server"} << QStringList{"ca"} << "evil.example.test" << false;
        QTest::newRow("signed by another")
            << QStringList{"byother"} << QStringList{"ca"} << "127.0.0.1" << false;
        QTest::newRow("another's, with the authority sent along")
            << QStringList{"byother", "ca"} << QStringList{"ca"} << "127.0.0.1" << false;
        // The "ca" sent along has the signer's subject name, but its key does not verify
        // byimpostor's signature.
        QTest::newRow("signed by a namesake")
            << QStringList{"byimpostor", "ca"} << QStringList{"ca"} << "127.0.0.1" << false;
        QTest::newRow("the namesake sent along")
            << QStringList{"byimpostor", "impostor"} << QStringList{"ca"} << "127.0.0.1" << false;
        QTest::newRow("the authority itself as the server")
            << QStringList{"ca"} << QStringList{"ca"} << "127.0.0.1" << false;
        // rsa2048 passes while rsa1024 and sha1 fail, although all three are signed by "ca". Only
        // the key or digest sets them apart.
        QTest::newRow("RSA-2048 key") << QStringList{"rsa2048"} << QStringList{"ca"} << "127.0.0.1" << true;
        QTest::newRow("RSA-1024 key") << QStringList{"rsa1024"} << QStringList{"ca"} << "127.0.0.1" << false;
        QTest::newRow("SHA-1 signature") << QStringList{"sha1"} << QStringList{"ca"} << "127.0.0.1" << false;
        QTest::newRow("self-signed, naming the host")
            << QStringList{"selfsigned"} << QStringList{"ca"} << "127.0.0.1" << false;
        // Empty lists on either side must fail rather than pass for want of anything to check.
        QTest::newRow("no authority") << QStringList{"server"} << QStringList{} << "127.0.0.1" << false;
        QTest::newRow("no chain") << QStringList{} << QStringList{"ca"} << "127.0.0.1" << false;
    }
    void onlyAChainThatVerifiesPasses()
    {
        QFETCH(QStringList, chain);
        QFETCH(QStringList, authorities);
        QFETCH(QString, host);
        QFETCH(bool, trusted);
        QList<QSslCertificate> chainCertificates;
        for (const QString &file : chain)
            chainCertificates << certificate(file);
        QList<QSslCertificate> authorityCertificates;
        for (const QString &file : authorities)
            authorityCertificates << certificate(file);
        for (const QSslCertificate &c : chainCertificates + authorityCertificates)
            QVERIFY(!c.isNull());
        // The result depends only on the certificates and host given here, with no server or
        // connection involved.
        QCOMPARE(webengine::chainVerifiesTo(chainCertificates, authorityCertificates, host), trusted);
    }
};

QTEST_GUILESS_MAIN(ConfiguredAuthorityTest)
#include "tst_configuredauthority.moc"
