// The one object through which QML and the tool view models reach the desktop.
#pragma once

#include "platform/ShutdownLauncher.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {
class RegistryStore;
class ShellLink;
} // namespace platform

// The build's entry scope applied to an identifier: base unchanged for the main scope,
// "base_scope" (scope sanitised) otherwise.
QString scopedIdentifier(const QString &base);
// The same for an explicit scope (trimmed and lower-cased first).
QString scopedIdentifier(const QString &base, const QString &scope);

class SystemActions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString applicationName READ applicationName CONSTANT)
    Q_PROPERTY(QString companyName READ companyName CONSTANT)
    Q_PROPERTY(QString applicationVersion READ applicationVersion CONSTANT)
    Q_PROPERTY(QString serviceUrl READ serviceUrl CONSTANT)

public:
    using ShellLinkFactory = std::function<std::unique_ptr<platform::ShellLink>()>;

    explicit SystemActions(QObject *parent = nullptr);
    ~SystemActions() override;

    QString applicationName() const;
    QString companyName() const;
    QString applicationVersion() const;
    QString serviceUrl() const;

    // The actions that write the user's files: the default player's registration, its rollback
    // and the desktop shortcut.
    enum class DesktopWrite { SetDefaultPlayer, ClearDefaultPlayer, CreateDesktopShortcut };

    Q_INVOKABLE QString openCustomerService(const QString &uid = QString());
    Q_INVOKABLE bool copyTextToClipboard(const QString &text);
    Q_INVOKABLE QString shutdownComputer();
    // These three write the user's files on a worker, one write at a time, and return an empty
    // text at once: the status text comes with desktopWriteFinished once the disk has answered
    // (a network home may hold its syncs for minutes). A registration or rollback asked for while
    // another one waits replaces it, so the last one asked for is the last one written.
    Q_INVOKABLE QString createDesktopShortcut();
    Q_INVOKABLE QString setAsDefaultPlayer();
    Q_INVOKABLE QString clearDefaultPlayer();

    // The write on the calling thread, its status text the answer; not while writes asked for
    // through the three above run.
    QString writeNow(DesktopWrite write);

    bool registerDefaultPlayerForCurrentUser(QString *error) const;

    // Platform seams, set before the first action. The registry store is not owned and must
    // outlive the actions' writes (null: the user's own store in the application-data folder);
    // the factory makes the shell-link objects of one shortcut, on the worker.
    void setRegistryStore(platform::RegistryStore *store);
    void setShellLinkFactory(ShellLinkFactory factory);
    void setShutdownLauncher(const platform::ShutdownLauncher &launcher);

    // Path of the user's registry store ("registry.ini" in the application-data folder).
    static QString defaultRegistryFilePath();

signals:
    // The status text of a write asked for through the invokables above.
    void desktopWriteFinished(const QString &status);

private:
    // What the writes use, shared with the worker that runs them, so that it outlives this object
    // while a write waits for the disk.
    struct Desk
    {
        platform::RegistryStore *registry = nullptr;
        std::unique_ptr<platform::RegistryStore> ownRegistry;
        ShellLinkFactory shellLinkFactory;

        std::mutex mutex;
        std::deque<DesktopWrite> queued; // under mutex
        bool draining = false;           // under mutex: a worker runs the queue

        QString run(DesktopWrite write);
        // Runs the queue until it is empty; the status texts in order.
        QStringList drain();
        QString setAsDefaultPlayer();
        QString clearDefaultPlayer();
        QString createDesktopShortcut();
        QString createDesktopShortcutInternal(const QString &shortcutPath);
        bool registerDefaultPlayerForCurrentUser(QString *error);
        platform::RegistryStore &store();
    };

    void ask(DesktopWrite write);
    // The desktop shortcut's file, empty when there is no desktop folder.
    static QString desktopShortcutPath();

    std::shared_ptr<Desk> m_desk;
    platform::ShutdownLauncher m_shutdownLauncher;
};
