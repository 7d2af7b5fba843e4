// Application identity, customer-service page, clipboard, shutdown and desktop shortcut.
#include "system/SystemActions.h"

#include "core/AppPaths.h"
#include "core/BuildConfig.h"
#include "core/ChildLaunch.h"
#include "i18n/I18n.h"
#include "platform/RegistryStore.h"
#include "platform/ShellLink.h"
#include "system/DesktopAssoc.h"
#include "tasks/PoolJob.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

const char kCompanyName[] = "Kestrane";
const char kCustomerServiceKey[] = "5c1e9a07d3b84f62a9e0c7b15d4f38e2";

bool isMainPackageScope(const QString &scope)
{
    return scope.isEmpty() || scope == QLatin1String("main");
}

QString sanitizedScope(const QString &scope)
{
    QString out;
    out.reserve(scope.size());
    for (const QChar c : scope) {
        const ushort u = c.unicode();
        const bool asciiAlnum = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (u < 0x80)
            out += asciiAlnum ? c : QLatin1Char('_');
        else
            out += c.isLetterOrNumber() ? c : QLatin1Char('_');
    }
    return out.trimmed().toLower();
}

QString customerServiceAddress()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(platform::config::customerServiceHost().trimmed());
    url.setPath(QStringLiteral("/client"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("k"), QString::fromLatin1(kCustomerServiceKey));
    query.addQueryItem(QStringLiteral("wp"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("qtype"), platform::config::customerServiceQueueNumber().trimmed());
    query.addQueryItem(QStringLiteral("gid"), platform::config::customerServiceGroupNumber().trimmed());
    query.addQueryItem(QStringLiteral("robotShuntSwitch"), QStringLiteral("1"));
    url.setQuery(query);
    return url.toString();
}

bool openInBrowser(const QUrl &url)
{
#ifdef Q_OS_WIN
    return QDesktopServices::openUrl(url);
#else
    // Qt's own start of the desktop's opener hands it every descriptor the program has open
    // without close-on-exec (the network library's sockets among them).
    return app::startDetachedProcess(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
#endif
}

} // namespace

QString scopedIdentifier(const QString &base)
{
    return scopedIdentifier(base, app::packageEntryScope());
}

QString scopedIdentifier(const QString &base, const QString &entryScope)
{
    const QString scope = entryScope.trimmed().toLower();
    if (isMainPackageScope(scope))
        return base;
    const QString sanitized = sanitizedScope(scope);
    if (sanitized.isEmpty())
        return base;
    return QStringLiteral("%1_%2").arg(base, sanitized);
}

SystemActions::SystemActions(QObject *parent)
    : QObject(parent), m_desk(std::make_shared<Desk>()),
      m_shutdownLauncher(platform::ShutdownLauncher::systemDefault())
{
    m_desk->shellLinkFactory = [] {
        return std::unique_ptr<platform::ShellLink>(new platform::DesktopEntryLink);
    };
}

SystemActions::~SystemActions() = default;

QString SystemActions::applicationName() const
{
    return QCoreApplication::applicationName();
}

QString SystemActions::companyName() const
{
    return QString::fromLatin1(kCompanyName);
}

QString SystemActions::applicationVersion() const
{
    return QCoreApplication::applicationVersion();
}

QString SystemActions::serviceUrl() const
{
    return customerServiceAddress();
}

QString SystemActions::openCustomerService(const QString &uid)
{
    QUrl url(customerServiceAddress(), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return i18n::t(QStringLiteral("system.error.customer_service_url_invalid"));
    const QString trimmedUid = uid.trimmed();
    if (!trimmedUid.isEmpty()) {
        QUrlQuery query(url);
        // The id is user data: encode the query's own delimiters so it stays one value.
        QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(trimmedUid));
        query.addQueryItem(QStringLiteral("u"), encoded);
        url.setQuery(query);
    }
    if (openInBrowser(url))
        return i18n::t(QStringLiteral("system.status.customer_service_opened"));
    return i18n::t(QStringLiteral("system.error.customer_service_open_failed"));
}

bool SystemActions::copyTextToClipboard(const QString &text)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text, QClipboard::Clipboard);
    return true;
}

QString SystemActions::shutdownComputer()
{
    if (m_shutdownLauncher.start())
        return i18n::t(QStringLiteral("system.status.shutting_down"));
    return i18n::t(QStringLiteral("system.error.shutdown_start_failed"));
}

QString SystemActions::createDesktopShortcut()
{
    ask(DesktopWrite::CreateDesktopShortcut);
    return QString();
}

QString SystemActions::setAsDefaultPlayer()
{
    ask(DesktopWrite::SetDefaultPlayer);
    return QString();
}

QString SystemActions::clearDefaultPlayer()
{
    ask(DesktopWrite::ClearDefaultPlayer);
    return QString();
}

QString SystemActions::writeNow(DesktopWrite write)
{
    return m_desk->run(write);
}

bool SystemActions::registerDefaultPlayerForCurrentUser(QString *error) const
{
    return m_desk->registerDefaultPlayerForCurrentUser(error);
}

void SystemActions::ask(DesktopWrite write)
{
    bool startWorker = false;
    {
        std::lock_guard<std::mutex> lock(m_desk->mutex);
        std::deque<DesktopWrite> &queued = m_desk->queued;
        if (write == DesktopWrite::CreateDesktopShortcut) {
            if (std::find(queued.cbegin(), queued.cend(), write) == queued.cend())
                queued.push_back(write);
        } else {
            queued.erase(
                std::remove_if(queued.begin(), queued.end(),
                               [](DesktopWrite w) { return w != DesktopWrite::CreateDesktopShortcut; }),
                queued.end());
            queued.push_back(write);
        }
        startWorker = !m_desk->draining;
        m_desk->draining = true;
    }
    if (!startWorker)
        return;
    // The quit waits for the worker within its bound (pooljob::waitForOwedJobs), the files being
    // replaced whole or not at all if it ends first.
    startPoolJob(
        pooljob::Lane::Interactive, this, [desk = m_desk] { return desk->drain(); },
        [this](const QStringList &statuses) {
            for (const QString &status : statuses)
                emit desktopWriteFinished(status);
        });
}

QString SystemActions::Desk::run(DesktopWrite write)
{
    switch (write) {
    case DesktopWrite::SetDefaultPlayer:
        return setAsDefaultPlayer();
    case DesktopWrite::ClearDefaultPlayer:
        return clearDefaultPlayer();
    case DesktopWrite::CreateDesktopShortcut:
        return createDesktopShortcut();
    }
    return QString();
}

QStringList SystemActions::Desk::drain()
{
    QStringList statuses;
    for (;;) {
        DesktopWrite write;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (queued.empty()) {
                draining = false;
                return statuses;
            }
            write = queued.front();
            queued.pop_front();
        }
        statuses << run(write);
    }
}

QString SystemActions::Desk::createDesktopShortcut()
{
    const QString shortcutPath = desktopShortcutPath();
    // Linux desktops may have no desktop folder at all; that is "not found" too.
    if (shortcutPath.isEmpty())
        return i18n::t(QStringLiteral("system.error.desktop_dir_not_found"));
    return createDesktopShortcutInternal(shortcutPath);
}

QString SystemActions::desktopShortcutPath()
{
    const QString desktop = app::desktopPath();
    if (desktop.isEmpty() || !QFileInfo(desktop).isDir())
        return QString();
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QStringLiteral("Tavrixo");
#ifdef Q_OS_WIN
    const QString suffix = QStringLiteral(".lnk");
#else
    // Linux desktops only launch entries named ".desktop".
    const QString suffix = QStringLiteral(".desktop");
#endif
    return QDir(desktop).filePath(name + suffix);
}

QString SystemActions::Desk::createDesktopShortcutInternal(const QString &shortcutPath)
{
    const QString executable = app::applicationFilePath();
    if (executable.isEmpty() || !QFileInfo(executable).isFile())
        return i18n::t(QStringLiteral("system.error.executable_not_found_create_shortcut_failed"));

    std::unique_ptr<platform::ShellLink> link = shellLinkFactory ? shellLinkFactory() : nullptr;
    if (!link)
        return i18n::t(QStringLiteral("system.error.shortcut_component_create_failed"));

    using Init = platform::ShellLink::InitResult;
    const Init init = link->initializeComponents();
    if (init == Init::Failed)
        return i18n::t(QStringLiteral("system.error.com_init_failed_create_shortcut_failed"));
    const bool ownsInitialization = init == Init::Initialized;
    const auto finish = [&](const char *key) {
        if (ownsInitialization)
            link->uninitializeComponents();
        return i18n::t(QString::fromLatin1(key));
    };

    if (!link->createLinkObject())
        return finish("system.error.shortcut_component_create_failed");

    link->setTargetPath(executable);
    link->setWorkingDirectory(QFileInfo(executable).absolutePath());
    link->setDescription(QStringLiteral("%1 桌面快捷方式").arg(QCoreApplication::applicationName()));
    // A desktop entry names its icon in the icon theme; the executable holds none.
    desktop_assoc::installUserIcon();
    link->setIconLocation(desktop_assoc::iconName(), 0);

    if (!link->querySaveComponent()) {
        link->releaseLinkObject();
        return finish("system.error.shortcut_save_component_create_failed");
    }
    const bool saved = link->save(shortcutPath, true);
    link->releaseSaveComponent();
    link->releaseLinkObject();
    return finish(saved ? "system.status.desktop_shortcut_created"
                        : "system.error.create_desktop_shortcut_failed");
}

void SystemActions::setRegistryStore(platform::RegistryStore *store)
{
    m_desk->registry = store;
}

void SystemActions::setShellLinkFactory(ShellLinkFactory factory)
{
    m_desk->shellLinkFactory = std::move(factory);
}

void SystemActions::setShutdownLauncher(const platform::ShutdownLauncher &launcher)
{
    m_shutdownLauncher = launcher;
}

QString SystemActions::defaultRegistryFilePath()
{
    return app::appDataFilePath(QStringLiteral("registry.ini"));
}

platform::RegistryStore &SystemActions::Desk::store()
{
    if (registry)
        return *registry;
    // Made on the worker: the store reads its file as it is made.
    if (!ownRegistry)
        ownRegistry = std::make_unique<platform::RegistryStore>(defaultRegistryFilePath());
    return *ownRegistry;
}
