// The page's account controls: what the sign-in button shows, the account popup and the
// sign-in dialog it opens, and the account id it copies. The state they show stays the page's.
import QtQuick 2.14
import Tavrixo 1.0
import "PlayerLogic.js" as Logic
import "../../shared"

QtObject {
    id: control

    property Item page
    property Item titleBar
    property QtObject hoverClose

    function accountIdText() {
        return Logic.accountIdOf(String(Guard.read("accountManager", "uid", "")), String(Guard.read("accountManager", "accountId", "")))
    }

    // A signed-in account without nickname or id; while the catalog has no text for it the
    // button shows only the user icon rather than a raw key.
    function fallbackUserName() {
        var text = Tr.t("ui.text.account.username")
        return text.indexOf("[[") === 0 || text === "ui.text.account.username" ? "" : text
    }

    function refreshAccountDisplay() {
        page.accountDisplayName = Logic.displayName(page.signedIn, Guard.read("accountManager", "virtualAccount", false) === true,
                                               String(Guard.read("accountManager", "nickname", "")),
                                               String(Guard.read("accountManager", "accountId", "")), {
                                                   login: function () { return Tr.t("ui.text.account.login") },
                                                   localAccount: function () {
                                                       return Tr.t("ui.text.account.local_account")
                                                   },
                                                   username: fallbackUserName
                                               })
        var avatar = page.signedIn ? String(Guard.read("accountManager", "avatarLocalPath", "")) : ""
        if (avatar.length > 0 && avatar === page.shownAvatarPath)
            titleBar.avatarUrl = ""
        page.shownAvatarPath = avatar
        titleBar.avatarUrl = avatar
    }

    function refreshAccountInfo(force) {
        if (!Guard.has("accountManager", "refreshAccountInfoInfo"))
            return
        var now = Date.now()
        if (!force && page.userInfoLastRefreshMs > 0 && now - page.userInfoLastRefreshMs < 5000)
            return
        page.userInfoLastRefreshMs = now
        Guard.call("accountManager", "refreshAccountInfoInfo")
    }

    function openUserInfoPopup(force) {
        if (page.playerFullScreen || !page.signedIn || page.loginDialogVisible)
            return
        var wasVisible = page.userInfoPopupVisible
        page.userInfoPopupVisible = true
        hoverClose.reset()
        if (!wasVisible || force)
            refreshAccountInfo(force === true)
    }

    // Without an account service there is no dialog to show: the button stays inert rather
    // than raising a cover with nothing on it.
    function startLoginFlow(scene) {
        if (page.account === null)
            return
        page.userInfoPopupVisible = false
        page.forceLoginDialogForBinding = scene === 1
        Guard.call("accountManager", "setLoginScene", [scene])
        page.loginDialogVisible = true
    }

    function closeLoginDialog() {
        page.forceLoginDialogForBinding = false
        Guard.call("accountManager", "setLoginScene", [0])
        page.loginDialogVisible = false
    }

    function handleUserButton() {
        page.setSettingsMenuVisible(false)
        page.aboutDialogVisible = false
        if (page.signedIn) {
            page.loginDialogVisible = false
            openUserInfoPopup(true)
        } else {
            page.userInfoPopupVisible = false
            startLoginFlow(0)
        }
    }

    function copyAccountId() {
        var id = accountIdText()
        if (id.length === 0 || !Guard.has("systemActions", "copyTextToClipboard"))
            return
        var copied = Guard.call("systemActions", "copyTextToClipboard", [id]) === true
        page.showSettingsStatus(Tr.t(copied ? "ui.text.account.id_copied" : "ui.text.common.copy_failed"))
    }
}
