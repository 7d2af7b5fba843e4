// Account manager: state, the bridge's answers, start-up check, refresh, apply and clear.
#include "user_pay/AccountManager.h"
#include "user_pay/AccountManagerInternal.h"
#include "user_pay/AvatarDecoder.h"

#include "core/Log.h"
#include "i18n/I18n.h"
#include "tasks/PoolJob.h"
#include "user_pay/WebUIAPIService.h"

#include <QFile>

#include <utility>

namespace user_pay {

// Delegates to the two-argument constructor with the process-wide bridge from
// WebUIAPIService::shared(), so both ways of making a manager register the same callbacks.
AccountManager::AccountManager(QObject *parent) : AccountManager(WebUIAPIService::shared(), parent) {}

// The gate is made in the initializer list, before the body runs, so every callback registered
// below captures this one shared gate.
AccountManager::AccountManager(std::shared_ptr<WebUIAPIService> bridge, QObject *parent)
    : QObject(parent), webApiService(std::move(bridge)), gate(std::make_shared<CallbackGate>())
{
    // Set before any callback is registered. The destructor clears it again under the gate's
    // mutex.
    gate->manager = this;
    registerCallbacks();
}

AccountManager::~AccountManager()
{
    {
        // Cleared under the gate's mutex before any member is destroyed. The callbacks still held
        // by the bridge capture only the gate (g), never this object.
        QMutexLocker lock(&gate->mutex);
        gate->manager = nullptr;
    }
    // A picture under way is dropped at its next step: nothing of the decoder's thread outlives
    // the manager.
    avatarDecoder.reset();
}

void AccountManager::registerCallbacks()
{
    // Without a bridge nothing is registered. initialize() later takes the shared bridge but does
    // not call registerCallbacks for it.
    if (!webApiService)
        return;
    // Each callback captures g by value and does its work inside g->post, which hands the manager
    // in as m. The bridge's threads never name the manager directly.
    const std::shared_ptr<CallbackGate> g = gate;
    WebUIAPIService &bridge = *webApiService;
    bridge.setWeChatLoginUrlChangedCallback([g](const QString &url) {
        g->post([url](AccountManager *m) {
            m->weChatLoginUrl = m->resolveWeChatLoginUrlForDisplay(url);
            TVX_LOG_INFO << "[AccountManager] weChatLoginUrl updated ="
                         << app::maskAddress(m->weChatLoginUrl);
            emit m->weChatLoginUrlChanged();
        });
    });
    bridge.setWeChatLoginSucceededCallback([g](const AccountInfo &account) {
        g->post([account](AccountManager *m) {
            // A success that arrives after the WeChat page was emptied (by a failure or by
            // clearAccountInfo) belongs to an attempt no longer shown, and it is dropped.
            if (m->weChatLoginUrl.isEmpty()) {
                TVX_LOG_WARN << "[AccountManager] ignore stale weChat login success callback.";
                return;
            }
            m->handleThirdLoginSucceeded(account, ThirdLoginWeChat);
        });
    });
    bridge.setWeChatLoginFailedCallback([g](int code, const QString &message) {
        g->post([code, message](AccountManager *m) {
            // An expired or refused ticket must not be shown again: the next attempt asks anew.
            const bool hadPage = !m->weChatLoginUrl.isEmpty();
            m->weChatLoginUrl.clear();
            emit m->operationFailed(code, message);
            emit m->weChatLoginFailed(code, message);
            if (hadPage)
                emit m->weChatLoginUrlChanged();
        });
    });
    bridge.setQQLoginUrlChangedCallback([g](const QString &url) {
        g->post([url](AccountManager *m) {
            m->qqLoginUrl = url;
            TVX_LOG_INFO << "[AccountManager] qqLoginUrl updated =" << app::maskAddress(url);
            emit m->qqLoginUrlChanged();
        });
    });
    bridge.setQQLoginSucceededCallback([g](const AccountInfo &account) {
        g->post([account](AccountManager *m) {
            // The same stale check as for WeChat: once qqLoginUrl is empty, a late success is
            // ignored.
            if (m->qqLoginUrl.isEmpty()) {
                TVX_LOG_WARN << "[AccountManager] ignore stale QQ login success callback.";
                return;
            }
            m->handleThirdLoginSucceeded(account, ThirdLoginQQ);
        });
    });
    bridge.setQQLoginFailedCallback([g](int code, const QString &message) {
        g->post([code, message](AccountManager *m) {
            const bool hadPage = !m->qqLoginUrl.isEmpty();
            m->qqLoginUrl.clear();
            emit m->operationFailed(code, message);
            emit m->qqLoginFailed(code, message);
            if (hadPage)
                emit m->qqLoginUrlChanged();
        });
    });
    bridge.setPhoneImageCodeChangedCallback([g](const QString &url) {
        g->post([url](AccountManager *m) {
            m->phoneImageCodeUrl = url;
            emit m->phoneImageCodeUrlChanged();
        });
    });
    bridge.setPhoneImageCodeFailedCallback([g](int code, const QString &message) {
        g->post([code, message](AccountManager *m) {
            emit m->operationFailed(code, message);
            emit m->phoneCodeFailed(code, message);
        });
    });
    bridge.setPhoneCodeSentCallback([g] {
        g->post([](AccountManager *m) {
            // A sent code ends the image challenge. setChallengeRequired emits only when the flag
            // actually changes.
            m->setChallengeRequired(false);
            emit m->phoneCodeSent();
        });
    });
    bridge.setPhoneCodeFailedCallback([g](int code, const QString &message, bool challenge) {
        g->post([code, message, challenge](AccountManager *m) {
            // The failure carries whether the server now wants an image code. Repeated failures
            // with challenge true emit the change signal once.
            m->setChallengeRequired(challenge);
            emit m->operationFailed(code, message);
            emit m->phoneCodeFailed(code, message);
        });
    });
    bridge.setPhoneLoginSucceededCallback([g](const AccountInfo &account) {
        // Phone sign-in has no page address to check, unlike WeChat and QQ, so every success is
        // handled.
        g->post([account](AccountManager *m) { m->handleThirdLoginSucceeded(account, ThirdLoginPhone); });
    });
    bridge.setPhoneLoginFailedCallback([g](int code, const QString &message, bool challenge) {
        g->post([code, message, challenge](AccountManager *m) {
            m->setChallengeRequired(challenge);
            emit m->operationFailed(code, message);
            // Of the failure callbacks here, only a phone sign-in failure emits
            // loginFinished(false).
            emit m->loginFinished(false);
            emit m->phoneLoginFailed(code, message);
        });
    });
    bridge.setVirtualAccountLoginSucceededCallback([g](const AccountInfo &account) {
        g->post([account](AccountManager *m) { m->completeVirtualAccountLogin(account); });
    });
    bridge.setVirtualAccountLoginFailedCallback([g](int code, const QString &message) {
        // The manager is not used: a failed virtual-account sign-in is only logged.
        g->post([code, message](AccountManager *) {
            TVX_LOG_WARN << "[AccountManager] virtual account login failed, code=" << code
                         << " message=" << app::logExcerpt(message);
        });
    });
}

void AccountManager::setChallengeRequired(bool required)
{
    // An equal value returns early, so phoneCodeChallengeRequiredChanged fires only on a real
    // change.
    if (phoneCodeChallengeRequired == required)
        return;
    phoneCodeChallengeRequired = required;
    emit phoneCodeChallengeRequiredChanged();
}

void AccountManager::initialize()
{
    // A manager made without a bridge takes the shared one here, with no callbacks registered on
    // it.
    if (!webApiService)
        webApiService = WebUIAPIService::shared();
    webApiService->initialize();
    // Puts the Lenovo state to all false before the stored account is read.
    refreshLenovoLoginState();

    AccountInfo stored;
    // When already signed in, or when load finds no usable account, a virtual account is asked for
    // instead. load gives a change still waiting for its writer before it reads the file.
    if (loggedIn || !localStore.load(&stored)) {
        requestVirtualAccountLoginIfNeeded();
        return;
    }
    TVX_LOG_INFO << "[AccountManager] local account loaded, accountId =" << app::maskPhone(stored.accountId)
                 << " isVirtualAccount =" << stored.isVirtualAccount;
    // The answer is returned here, so initialize waits for it before deciding.
    const UserPayResult check = webApiService->checkToken(stored.accountId, stored.token);
    // Only the service saying the token is invalid costs the user the stored account. A time-out,
    // a refused connection, a busy channel, an answer that cannot be read and every other code
    // (maintenance, overload) say nothing about the token.
    if (check.code != UserPayResult::Ok && check.serviceCode == webapi::servicecode::TokenInvalid) {
        TVX_LOG_WARN << "[AccountManager] auto login token validation failed:"
                     << app::logExcerpt(check.message) << " serviceCode=" << check.serviceCode;
        // The clear comes first: its removal of the file is handed to the writer before the
        // virtual sign-in is asked for.
        clearAccountInfo();
        requestVirtualAccountLoginIfNeeded();
        return;
    }
    // Unverified, the stored account stays signed in as it was saved.
    const bool verified = check.code == UserPayResult::Ok;
    // An unanswered check still applies the stored account, but the early return below skips
    // refreshAccount.
    if (!verified)
        TVX_LOG_WARN << "[AccountManager] auto login token check not answered, keep local account:"
                     << app::logExcerpt(check.message);
    // applyAccountInfo runs the avatar download's local event loop. Other queued work of the GUI
    // thread may run inside it before loggedIn is set below.
    applyAccountInfo(stored);
    // Guarded so that loggedInChanged fires only on the false-to-true change.
    if (!loggedIn) {
        loggedIn = true;
        emit loggedInChanged();
    }
    if (!verified)
        return;
    // refreshAccount works on a copy. accountInfo changes only through applyAccountInfo, which
    // also fetches the picture and saves the account.
    AccountInfo copy = accountInfo;
    const UserPayResult refresh = webApiService->refreshAccount(&copy);
    if (refresh.code == UserPayResult::Ok) {
        applyAccountInfo(copy);
    } else if (refresh.serviceCode == webapi::servicecode::TokenInvalid) {
        TVX_LOG_WARN << "[AccountManager] auto login refresh hit invalid token, clear local login state.";
        clearAccountInfo();
    } else {
        TVX_LOG_WARN << "[AccountManager] silent refresh failed:" << app::logExcerpt(refresh.message);
    }
}

void AccountManager::refreshAccountInfoInfo()
{
    // When signed out, no service call is made: Refused is reported with translated text.
    if (!loggedIn) {
        emit operationFailed(UserPayResult::Refused,
                             i18n::t(QStringLiteral("user_pay.login.error.account_not_logged_in")));
        return;
    }
    AccountInfo copy = accountInfo;
    const UserPayResult result = webApiService->refreshAccount(&copy);
    if (result.code == UserPayResult::Ok) {
        applyAccountInfo(copy);
        return;
    }
    // On TokenInvalid the account is cleared, and operationFailed is still emitted below.
    if (result.serviceCode == webapi::servicecode::TokenInvalid)
        clearAccountInfo();
    // The service's own code is preferred. With serviceCode 0, for example, result.code is
    // reported instead.
    emit operationFailed(result.serviceCode != 0 ? result.serviceCode : result.code, result.message);
}

void AccountManager::applyAccountInfo(const AccountInfo &account)
{
    // Set first even on the nested path, so the outer apply's next round downloads this account's
    // picture.
    accountInfo = account;
    // True only while an outer apply's avatar download is running on this same thread.
    if (applyingAccount) {
        // Inside the avatar download of an outer apply: that one fetches the picture of the
        // account that is current when its download returns, and saves that account.
        avatarOutdated = true;
        emit accountInfoChanged();
        return;
    }
    applyingAccount = true;
    const quint64 clearsBefore = clearCount;
    // At most three downloads. A round is repeated only when a nested apply changed the account
    // during it and no clear happened.
    for (int round = 0; round < 3; ++round) {
        avatarOutdated = false;
        updateAvatarLocalPath(accountInfo.avatarUrl);
        if (!avatarOutdated || clearCount != clearsBefore)
            break;
    }
    applyingAccount = false;
    // A clear during any round ends the apply without saving. Saving here would bring the
    // signed-out account back.
    if (clearCount != clearsBefore) {
        // Signed out while the picture was on its way: nothing of it may come back.
        avatarLocalPath.clear();
        return;
    }
    emit accountInfoChanged();
    // On the file's writer thread: the GUI thread never waits for the disk.
    if (!AccountLocalStore::submitSave(accountInfo))
        TVX_LOG_WARN << "[AccountManager] failed to save account info to local storage.";
}

void AccountManager::clearAccountInfo()
{
    // clearCount tells an outer apply that a clear happened. The generation step makes storeAvatar
    // and avatarStored drop any picture still in flight.
    ++clearCount;
    ++avatarGeneration;
    supersedeAvatar();
    signInCompleted = false;
    // Read before the fields are emptied, so each change signal below fires only for a value that
    // was set.
    const bool hadWeChat = !weChatLoginUrl.isEmpty();
    const bool hadQQ = !qqLoginUrl.isEmpty();
    const bool hadImage = !phoneImageCodeUrl.isEmpty();
    const bool hadChallenge = phoneCodeChallengeRequired;

    accountInfo = AccountInfo();
    avatarLocalPath.clear();
    weChatLoginUrl.clear();
    qqLoginUrl.clear();
    phoneImageCodeUrl.clear();
    pendingPhoneNumber.clear();
    pendingPhoneCode.clear();
    pendingImageCode.clear();
    phoneCodeChallengeRequired = false;
    if (lenovoLoggedIn) {
        lenovoLoggedIn = false;
        emit lenovoLoginStateChanged();
    }
    // After any picture on its way to the file (the same writer, which may drop that picture's
    // write for this one), never on the GUI thread.
    avatarStoreAwaited = 0;
    // The removal counts as success also when the file was already missing.
    changeAvatarFile([path = avatarPath] { return QFile::remove(path) || !QFile::exists(path); });
    if (loggedIn) {
        loggedIn = false;
        emit loggedInChanged();
    }
    emit accountInfoChanged();
    if (hadWeChat)
        emit weChatLoginUrlChanged();
    if (hadQQ)
        emit qqLoginUrlChanged();
    if (hadImage)
        emit phoneImageCodeUrlChanged();
    if (hadChallenge)
        emit phoneCodeChallengeRequiredChanged();
    // After any save handed over before it, on the same writer thread.
    AccountLocalStore::submitClear();
    // Runs after the clear has been handed over, and sets the Lenovo state to all false again.
    refreshLenovoLoginState();
}

void AccountManager::warmupLoginResources()
{
    // Only while signed out; a signed-in manager leaves the service untouched.
    if (webApiService && !loggedIn)
        webApiService->initialize();
}

void AccountManager::setLoginScene(int scene)
{
    // Any value other than LoginSceneVirtualBind becomes LoginSceneNormal; an input of 5, for
    // example, becomes 0.
    const int normalized = scene == LoginSceneVirtualBind ? LoginSceneVirtualBind : LoginSceneNormal;
    TVX_LOG_INFO << "[AccountManager][VirtualBind] setLoginScene called, input =" << scene
                 << " normalized =" << normalized << " current =" << loginScene;
    if (normalized == loginScene)
        return;
    loginScene = normalized;
    TVX_LOG_INFO << "[AccountManager][VirtualBind] loginScene changed to" << loginScene;
    emit loginSceneChanged();
}

void AccountManager::requestLenovoLogin()
{
    refreshLenovoLoginState();
}

void AccountManager::pollLenovoLoginStatus()
{
    refreshLenovoLoginState();
}

void AccountManager::updateLenovoState(bool loggedInState, bool tokenAvailable, bool deviceMode)
{
    // Returns when all three values are equal. Otherwise a single signal covers any combination of
    // changes.
    if (lenovoLoggedIn == loggedInState && lenovoTokenAvailable == tokenAvailable &&
        lenovoDeviceMode == deviceMode)
        return;
    lenovoLoggedIn = loggedInState;
    lenovoTokenAvailable = tokenAvailable;
    lenovoDeviceMode = deviceMode;
    emit lenovoLoginStateChanged();
}

void AccountManager::refreshLenovoLoginState()
{
    // All three false, so the Lenovo state always reads as signed out.
    updateLenovoState(false, false, false);
}

void AccountManager::signOutRemotely(const AccountInfo &account, const char *failureText) const
{
    // The shared pointer is copied into the job, so the bridge lives as long as the job even if
    // the manager goes first.
    std::shared_ptr<WebUIAPIService> bridge = webApiService;
    if (!bridge)
        return;
    // Nobody waits for it: the account is already gone here.
    startPoolJob([bridge, account, failureText] {
        // Runs on a pool thread. Only the failureText pointer is captured, so its text must
        // outlive the job.
        const UserPayResult result = bridge->logout(account);
        if (result.code != UserPayResult::Ok)
            TVX_LOG_WARN << failureText << app::logExcerpt(result.message);
    });
}

} // namespace user_pay
