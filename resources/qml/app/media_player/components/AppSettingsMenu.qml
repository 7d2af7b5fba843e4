// The settings drop-down: default player (a remembered tick box), desktop shortcut, online
// service and about. It stores the tick and emits requests; the page does the work.
import QtQuick 2.14
import "../../../components"
import "../../../shared"

Rectangle {
    id: menu

    readonly property bool pointerInside: hoverArea.containsMouse
    readonly property bool defaultPlayerEnabled: storedDefaultPlayer
    // The tick as stored in "app_settings_menu.ini" (group AppSettingsMenu), through the settings
    // store, which keeps it in memory and writes it off the GUI thread.
    property bool storedDefaultPlayer: false
    readonly property string settingsFile: String(Guard.object("appSettingsMenuSettingsFilePath") || "")
    readonly property string iconFolder: "qrc:/assets/icons/settings_menu/"
    readonly property var items: [
        { actionKey: "defaultPlayer", titleKey: "ui.text.settings.set_default_player", checkable: true },
        { actionKey: "desktopShortcut", titleKey: "ui.text.settings.add_desktop_shortcut", checkable: false,
          icon: "settings_add_shortcut.svg" },
        { actionKey: "onlineService", titleKey: "ui.text.support.online", checkable: false,
          icon: "settings_online_service.svg" },
        { actionKey: "about", titleKey: "ui.text.about.title", checkable: false, icon: "settings_about.svg" }
    ]

    signal defaultPlayerRequested(bool enabled)
    signal addDesktopShortcutRequested()
    signal onlineServiceRequested()
    signal aboutRequested()

    // Stored at once, before the registration it announces runs; the store's writer takes it to
    // the disk.
    function setDefaultPlayerEnabled(enabled) {
        var value = enabled === true
        storedDefaultPlayer = value
        Guard.call("settingsStore", "setValue", [settingsFile, "AppSettingsMenu/defaultPlayerEnabled", value])
    }

    Component.onCompleted: {
        storedDefaultPlayer = Guard.call("settingsStore", "value",
                                         [settingsFile, "AppSettingsMenu/defaultPlayerEnabled", false]) === true
    }

    function triggerAction(actionKey) {
        switch (actionKey) {
        case "defaultPlayer":
            var enabled = !storedDefaultPlayer
            // Stored before anyone hears of it, so the tick stays as clicked whatever follows.
            setDefaultPlayerEnabled(enabled)
            defaultPlayerRequested(enabled)
            break
        case "desktopShortcut":
            addDesktopShortcutRequested()
            break
        case "onlineService":
            onlineServiceRequested()
            break
        case "about":
            aboutRequested()
            break
        }
    }

    function iconFor(entry) {
        if (entry.checkable)
            return iconFolder + (defaultPlayerEnabled ? "settings_default_player_checked.svg"
                                                      : "settings_default_player.svg")
        return iconFolder + entry.icon
    }

    width: 176
    height: column.height + 12
    radius: Theme.radiusLarge
    color: Theme.popupBackground
    border.color: Theme.pressedOverlay

    MouseArea {
        id: hoverArea
        anchors.fill: parent
        hoverEnabled: true

        Column {
            id: column
            x: 6
            y: 6
            width: parent.width - 12
            spacing: 3

            Repeater {
                model: menu.items
                delegate: Rectangle {
                    objectName: "menuItem_" + modelData.actionKey
                    width: column.width
                    height: 30
                    radius: Theme.radiusSmall
                    color: itemArea.containsMouse ? Theme.menuItemHover : "transparent"

                    ThemedIcon {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        iconSize: 14
                        source: menu.iconFor(modelData)
                        color: modelData.checkable && menu.defaultPlayerEnabled ? Theme.accent : Theme.textNormal
                    }
                    Text {
                        x: 32
                        anchors.verticalCenter: parent.verticalCenter
                        text: Tr.t(modelData.titleKey)
                        color: Theme.textNormal
                        font.pixelSize: Theme.fontSmall
                    }
                    MouseArea {
                        id: itemArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: menu.triggerAction(modelData.actionKey)
                    }
                }
            }
        }
    }
}
