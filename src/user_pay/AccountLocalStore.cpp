#include "user_pay/AccountLocalStore.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/StateFile.h"
#include "user_pay/JsonValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cstdlib>
#include <mutex>

namespace user_pay {

namespace {

constexpr int kSchemaVersion = 1;
const char kFileName[] = "account_info.json";
// How long a process that returns without the quit's own wait (a test) gives the last change.
constexpr int kExitWaitMs = 5000;

// The file's one writer, and the change handed to it and not yet written: what a reader of this
// process is given meanwhile. Never destroyed: an end that runs no teardown waits for the writer
// from whatever thread ends the process.
struct Writes
{
    std::mutex mutex;
    app::DeferredFileWriter *writer = nullptr;
    quint64 submitted = 0; // changes handed over
    quint64 waiting = 0;   // the change not written yet; 0: the file is the latest
    bool present = false;
    AccountInfo account;
};

Writes &writes()
{
    static Writes *const instance = new Writes;
    return *instance;
}

void submit(bool present, const AccountInfo &account)
{
    Writes &w = writes();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!w.writer) {
        // Named without making sure of the folder, which touches the disk: each write does that.
        w.writer =
            new app::DeferredFileWriter(QDir(app::appDataRootPath()).filePath(QLatin1String(kFileName)),
                                        QStringLiteral("[AccountManager]"));
        std::atexit([] { AccountLocalStore::finishWrites(kExitWaitMs, true); });
    }
    // Handed over under the lock: the writer takes the changes in the order they are numbered.
    const quint64 change = ++w.submitted;
    w.writer->submitWrite([present, account, change] {
        const bool done = present ? AccountLocalStore().save(account) : AccountLocalStore().clear();
        Writes &shared = writes();
        std::lock_guard<std::mutex> written(shared.mutex);
        if (shared.waiting == change)
            shared.waiting = 0;
        return done;
    });
    w.waiting = change;
    w.present = present;
    w.account = account;
}

QString stringMember(const QJsonObject &object, const QString &key)
{
    return json::stringOf(object.value(key));
}

} // namespace

bool isUsableAccount(const AccountInfo &account)
{
    return !account.accountId.trimmed().isEmpty() && !account.token.trimmed().isEmpty();
}

QString AccountLocalStore::storageFilePath()
{
    return app::appDataFilePath(QLatin1String(kFileName));
}

QJsonObject AccountLocalStore::toJsonObject(const AccountInfo &account)
{
    QJsonObject object;
    object.insert(QStringLiteral("accountId"), account.accountId);
    object.insert(QStringLiteral("accountType"), account.accountType);
    object.insert(QStringLiteral("avatarUrl"), account.avatarUrl);
    object.insert(QStringLiteral("isVirtualAccount"), account.isVirtualAccount);
    object.insert(QStringLiteral("nickname"), account.nickname);
    object.insert(QStringLiteral("schemaVersion"), kSchemaVersion);
    object.insert(QStringLiteral("token"), account.token);
    object.insert(QStringLiteral("uid"), account.uid);
    return object;
}

bool AccountLocalStore::fromJsonObject(const QJsonObject &object, AccountInfo *out)
{
    if (!out) {
        return false;
    }
    AccountInfo account;
    account.accountId = stringMember(object, QStringLiteral("accountId")).trimmed();
    account.token = stringMember(object, QStringLiteral("token")).trimmed();
    if (account.accountId.isEmpty() || account.token.isEmpty()) {
        return false;
    }
    account.uid = stringMember(object, QStringLiteral("uid")).trimmed();
    account.nickname = stringMember(object, QStringLiteral("nickname"));
    account.avatarUrl = stringMember(object, QStringLiteral("avatarUrl"));
    account.accountType = json::intOf(object.value(QStringLiteral("accountType")), 0);
    // The stored flag is for other readers; the type is what the service decides by.
    account.isVirtualAccount = account.accountType == kVirtualAccountType;
    if (account.nickname.isEmpty()) {
        account.nickname = account.accountId;
    }
    *out = account;
    return true;
}

bool AccountLocalStore::load(AccountInfo *out) const
{
    if (!out) {
        return false;
    }
    {
        Writes &w = writes();
        std::lock_guard<std::mutex> lock(w.mutex);
        if (w.waiting != 0) {
            if (w.present)
                *out = w.account;
            return w.present;
        }
    }
    // Read at start-up on the GUI thread: a FIFO, a device or a huge file in its place must
    // neither block nor flood the start.
    QByteArray bytes;
    if (!app::readStateFile(storageFilePath(), app::kSettingsStateFileMaxBytes, &bytes)) {
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    return fromJsonObject(document.object(), out);
}

bool AccountLocalStore::save(const AccountInfo &account) const
{
    if (!isUsableAccount(account)) {
        return false;
    }
    const QString path = storageFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        return false;
    }
    const QByteArray bytes = QJsonDocument(toJsonObject(account)).toJson(QJsonDocument::Compact);
    // The token signs in as the user: the file is theirs alone from the moment it has a name.
    return app::writeFileAtomically(path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool AccountLocalStore::clear() const
{
    QFile file(storageFilePath());
    if (!file.exists()) {
        return true;
    }
    return file.remove();
}

bool AccountLocalStore::submitSave(const AccountInfo &account)
{
    if (!isUsableAccount(account)) {
        return false;
    }
    submit(true, account);
    return true;
}

void AccountLocalStore::submitClear()
{
    submit(false, AccountInfo());
}

app::DeferredFileWriter::Outcome AccountLocalStore::finishWrites(int timeoutMs, bool noMore)
{
    app::DeferredFileWriter *writer = nullptr;
    {
        Writes &w = writes();
        std::lock_guard<std::mutex> lock(w.mutex);
        writer = w.writer;
    }
    if (!writer)
        return app::DeferredFileWriter::Outcome::OnDisk;
    if (noMore)
        writer->takeNoMoreChanges();
    return writer->outcomeWithin(qMax(0, timeoutMs));
}

} // namespace user_pay
