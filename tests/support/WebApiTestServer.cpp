// Runs the loopback account web-API server for a test.
#include "WebApiTestServer.h"

#include "TestSupport.h"
#include "core/AtomicFile.h"
#include "core/BuildConfig.h"

#include <QFile>
#include <QJsonDocument>
#include <QSettings>

namespace tvxtest {

// Writes the script at once, so the server finds a file holding the current rules before any
// setter is called.
WebApiTestServer::WebApiTestServer(const QString &folder)
    : LoopbackTestServer(folder, QStringLiteral("webapi_server.py"), {})
{
    writeScript();
}

void WebApiTestServer::setPathRule(const QString &path, const QJsonObject &rule)
{
    // QJsonObject::insert replaces any rule already set for the same path, and each setter
    // rewrites the whole script so the next request sees the change.
    m_paths.insert(path, rule);
    writeScript();
}

void WebApiTestServer::setDefaultRule(const QJsonObject &rule)
{
    m_default = rule;
    writeScript();
}

void WebApiTestServer::clearRules(const QJsonObject &defaultRule)
{
    // Path rules and the new default go to disk in a single write, so no request sees one without
    // the other.
    m_paths = QJsonObject();
    m_default = defaultRule;
    writeScript();
}

void WebApiTestServer::writeScript()
{
    // The server re-reads the script for every request: replace it whole, never half-written
    // and never missing.
    app::writeFileAtomically(scriptFile(),
                             QJsonDocument(QJsonObject{{"paths", m_paths}, {"default", m_default}}).toJson());
}

bool WebApiTestServer::waitForRequests(int count, int timeoutMs) const
{
    // Counts every request recorded so far, not just those since the last rule change; waitUntil
    // polls until there are count of them or timeoutMs passes.
    return waitUntil([&] { return requests().size() >= count; }, timeoutMs);
}

QString writeConfigOverride(const QMap<QString, QString> &values)
{
    const QString path = scratchPath(QStringLiteral("tvx-config.ini"));
    // Removes the previous file so keys from an earlier call don't linger among the new values.
    QFile::remove(path);
    {
        // Scoped so QSettings is destroyed, and writes its file, before TVX_CONFIG names it and
        // the configuration is loaded.
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
    }
    qputenv("TVX_CONFIG", path.toLocal8Bit());
    platform::config::load();
    return path;
}

} // namespace tvxtest
