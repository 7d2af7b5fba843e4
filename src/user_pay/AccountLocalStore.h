// The signed-in account kept across runs in "account_info.json" in the application-data folder.
#pragma once

#include "core/DeferredFileWriter.h"
#include "user_pay/AccountInfo.h"

#include <QJsonObject>
#include <QString>

namespace user_pay {

// An instance holds no state: every call works on the file, so a job on a pool thread can use its
// own. Writes replace the file by an atomic rename, so a concurrent reader sees the old or the new
// account whole, never part of one. The manager, on the GUI thread, changes the file through the
// process's one writer thread for it (the static calls below), which waits for the disk instead.
class AccountLocalStore
{
public:
    static QString storageFilePath();
    static QJsonObject toJsonObject(const AccountInfo &account);
    // False, with out untouched, when out is null or the object holds no usable account.
    static bool fromJsonObject(const QJsonObject &object, AccountInfo *out);

    bool load(AccountInfo *out) const;
    // Refuses an unusable account; a save that fails leaves the previous file whole.
    bool save(const AccountInfo &account) const;
    // True when the file is gone afterwards (also when there was none).
    bool clear() const;

    // The same two, handed to the file's writer thread; they return at once, and the latest
    // change handed over is what the file holds once the writer is done. submitSave refuses an
    // unusable account as save does. Until the writer is done, load() gives the latest change.
    static bool submitSave(const AccountInfo &account);
    static void submitClear();
    // Waits at most timeoutMs for the changes handed over: OnDisk when the file holds the latest
    // (or none was handed over), Failed when its write failed, Waiting when it still waits for
    // the disk. With noMore, the file takes no change after it. Any thread.
    static app::DeferredFileWriter::Outcome finishWrites(int timeoutMs, bool noMore);
};

} // namespace user_pay
