// Build configuration values with the TVX_CONFIG run-time override.
#include "core/BuildConfig.h"

#include <QFileInfo>
#include <QHash>
#include <QSettings>

#include <mutex>

namespace platform {
namespace config {

namespace {
// The override file as last read, with the name it was read under: the values are asked for on
// the GUI thread (sign-in requests), where the file's stat and read could be held by the disk.
struct Overrides
{
    // Held by load() and value() for the whole check-and-read, so two threads never read the file
    // at once or see values from half a read.
    std::mutex mutex;
    bool loaded = false;
    // The TVX_CONFIG value the values were read under; value() compares it on each lookup, so
    // naming another file causes a re-read.
    QString path;
    QHash<QString, QString> values;
};

Overrides &overrides()
{
    // A function-local static: it is built on first use, and C++ makes that first construction
    // thread-safe.
    static Overrides o;
    return o;
}

// The caller holds o.mutex. loaded and path are set even when the path is empty or not a file, so
// a missing file leaves no values and is not looked at again until TVX_CONFIG changes. Clearing
// first keeps keys of an earlier file from outliving it.
void readInto(Overrides &o, const QString &path)
{
    o.loaded = true;
    o.path = path;
    o.values.clear();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    const QSettings settings(path, QSettings::IniFormat);
    // INI keys come back as "group/name", the form the lookups below use; a key with an empty
    // value is kept as an empty string.
    for (const QString &key : settings.allKeys()) {
        const QVariant v = settings.value(key);
        if (v.isValid())
            o.values.insert(key, v.toString());
    }
}

QString overridePath()
{
    // Trimmed so that blanks around the variable's value do not count as another file.
    return qEnvironmentVariable("TVX_CONFIG").trimmed();
}
} // namespace

// Unlike value(), this re-reads even when the path is unchanged, so edits to the same file are
// picked up.
void load()
{
    Overrides &o = overrides();
    const std::lock_guard<std::mutex> lock(o.mutex);
    readInto(o, overridePath());
}

// The environment is read on every call, the file only when nothing was read yet or the path
// differs. With TVX_CONFIG unset the path is empty, no values are held, and fallback is returned.
QString value(const QString &key, const QString &fallback)
{
    Overrides &o = overrides();
    const std::lock_guard<std::mutex> lock(o.mutex);
    const QString path = overridePath();
    if (!o.loaded || o.path != path)
        readInto(o, path);
    const auto it = o.values.constFind(key);
    return it != o.values.constEnd() ? *it : fallback;
}

QString customerServiceHost()
{
    return value(QStringLiteral("customer_service/host"), QString::fromLatin1(kCustomerServiceHost));
}

QString customerServiceQueueNumber()
{
    return value(QStringLiteral("customer_service/qtype"), QString::fromLatin1(kCustomerServiceQueueNumber));
}

QString customerServiceGroupNumber()
{
    return value(QStringLiteral("customer_service/gid"), QString::fromLatin1(kCustomerServiceGroupNumber));
}

QString analyticsProductNumber()
{
    return value(QStringLiteral("analytics/product_number"), QString::fromLatin1(kAnalyticsProductNumber));
}

QString analyticsAppKey()
{
    return value(QStringLiteral("analytics/app_key"), QString::fromLatin1(kAnalyticsAppKey));
}

namespace {
QString text(const char *key, const char *fallback)
{
    // Build defaults are decoded as UTF-8 here, while the k-constants above go through fromLatin1.
    return value(QLatin1String(key), QString::fromUtf8(fallback));
}
int milliseconds(const char *key, int fallback)
{
    // Examples: "250" gives 250; "0", "-5", "abc" or a missing key (empty text, so ok is false)
    // give fallback.
    bool ok = false;
    const int v = value(QLatin1String(key), QString()).toInt(&ok);
    return ok && v > 0 ? v : fallback;
}
} // namespace

QString webApiAppHost()
{
    return text("webapi/app_host", TVX_WEBAPI_APP_HOST);
}
QString webApiAppHostBackup()
{
    return text("webapi/app_host_backup", TVX_WEBAPI_APP_HOST_BACKUP);
}
QString webApiStatsHost()
{
    return text("webapi/stats_host", TVX_WEBAPI_STATS_HOST);
}
QString webApiStatsHostBackup()
{
    return text("webapi/stats_host_backup", TVX_WEBAPI_STATS_HOST_BACKUP);
}
QString webApiPageHost()
{
    return text("webapi/page_host", TVX_WEBAPI_PAGE_HOST);
}
QString webApiPageHostBackup()
{
    return text("webapi/page_host_backup", TVX_WEBAPI_PAGE_HOST_BACKUP);
}
QString webApiTestServer()
{
    return text("webapi/test_server", TVX_WEBAPI_TEST_SERVER);
}
QString webApiProductId()
{
    return text("webapi/product_id", TVX_WEBAPI_PRODUCT_ID);
}
QString webApiVersion()
{
    return text("webapi/version", TVX_WEBAPI_VERSION);
}
QString webApiCredits()
{
    return text("webapi/credits", TVX_WEBAPI_CREDITS);
}
QString webApiCaFile()
{
    return text("webapi/ca_file", TVX_WEBAPI_CA_FILE);
}

bool webApiInsecureTls()
{
    // Only "true" or "1" after trimming and lower-casing turn it on: " TRUE " does, "yes" and an
    // absent key do not.
    const QString v =
        value(QStringLiteral("webapi/insecure_tls_for_test_server"), QString()).trimmed().toLower();
    return v == QLatin1String("true") || v == QLatin1String("1");
}

int webApiRequestTimeoutMs()
{
    return milliseconds("webapi/request_timeout_ms", 10000);
}
int webApiServerTimeTimeoutMs()
{
    return milliseconds("webapi/server_time_timeout_ms", 20000);
}
int webApiProbeTimeoutMs()
{
    return milliseconds("webapi/probe_timeout_ms", 5000);
}

int webApiDataTimeoutMs()
{
    return milliseconds("webapi/data_timeout_ms", 20000);
}

int webApiDownloadTimeoutMs()
{
    return milliseconds("webapi/download_timeout_ms", 1500000);
}

int webApiStatsTimeoutMs()
{
    return milliseconds("webapi/stats_timeout_ms", 3000);
}

QString webApiUpdateHost()
{
    return text("webapi/update_host", TVX_WEBAPI_UPDATE_HOST);
}

QString cloudHost()
{
    // A blank value, whether from the build or an override such as "cloud/host=", falls back to
    // webApiAppHost(), which consults the override file too.
    const QString host = text("cloud/host", TVX_CLOUD_HOST).trimmed();
    return host.isEmpty() ? webApiAppHost() : host;
}

QString lenovoAppId()
{
    return value(QStringLiteral("lenovo_sdk/appid"), QString::fromLatin1(kLenovoAppId));
}

QString lenovoMerchantId()
{
    return value(QStringLiteral("lenovo_sdk/mch_id"), QString::fromLatin1(kLenovoMerchantId));
}

QString lenovoAppKey()
{
    return value(QStringLiteral("lenovo_sdk/key"), QString::fromLatin1(kLenovoAppKey));
}

} // namespace config
} // namespace platform
