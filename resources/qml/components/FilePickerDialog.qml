// The program's file and folder picker, made by the file dialog service for each pick. Its folder
// listing comes from the pool (FolderListing): a folder on storage that went away says so, and
// the user goes elsewhere, while the window behind it goes on playing.
//
// Set by the service: mode ("files", "file" or "folder"), listing, filters ({label, text,
// patterns}) and places ({name, path, kind}). It ends with result "accepted" (chosenPaths) or
// hidden.
import QtQuick 2.14
import QtQuick.Controls 2.14
import QtQuick.Window 2.14
import "../shared"

Window {
    id: root
    objectName: "filePickerDialog"

    property string mode: "file"
    property QtObject listing: null
    property var filters: []
    property var places: []
    property string result: ""
    property var chosenPaths: []
    // Rows of the listing the user marked, and the one a shift-click extends from.
    property var selectedRows: []
    property int anchorRow: -1
    property string message: ""
    readonly property string folder: listing ? listing.folder : ""
    readonly property string status: listing ? listing.status : ""

    signal accepted(var paths)

    function goTo(path) {
        message = ""
        selectedRows = []
        anchorRow = -1
        if (listing && String(path).length > 0)
            listing.folder = path
    }

    function goUp() {
        if (listing && listing.parentFolder.length > 0)
            goTo(listing.parentFolder)
    }

    function selectFilter(index) {
        if (!listing || index < 0 || index >= filters.length)
            return
        filterBox.currentIndex = index
        selectedRows = []
        listing.nameFilters = filters[index].patterns
    }

    // A click on a row: alone, with Ctrl to add or take away, with Shift to reach from the last.
    function chooseRow(row, modifiers) {
        if (!listing || row < 0 || row >= listing.count)
            return
        var rows = []
        var many = mode === "files"
        if (many && (modifiers & Qt.ShiftModifier) && anchorRow >= 0) {
            for (var r = Math.min(anchorRow, row); r <= Math.max(anchorRow, row); ++r)
                rows.push(r)
        } else if (many && (modifiers & Qt.ControlModifier)) {
            rows = selectedRows.slice()
            var at = rows.indexOf(row)
            if (at >= 0)
                rows.splice(at, 1)
            else
                rows.push(row)
            anchorRow = row
        } else {
            rows = [row]
            anchorRow = row
        }
        selectedRows = rows
        var names = []
        for (var i = 0; i < rows.length; ++i) {
            if (mode === "folder" || !listing.isFolderAt(rows[i]))
                names.push(listing.nameAt(rows[i]))
        }
        nameField.text = names.length > 1 ? names.map(function (n) { return "\"" + n + "\"" }).join(" ")
                                          : (names.length === 1 ? names[0] : "")
        entries.currentIndex = row
    }

    // A double click or Enter on a row: a folder is entered, a file is the choice.
    function openRow(row) {
        if (!listing || row < 0 || row >= listing.count)
            return
        if (listing.isFolderAt(row)) {
            goTo(listing.pathAt(row))
            return
        }
        selectedRows = [row]
        nameField.text = listing.nameAt(row)
        acceptChoice()
    }

    // The names in the name field, one or several in quotes.
    function typedNames() {
        var text = nameField.text.trim()
        if (text.length === 0)
            return []
        if (text.charAt(0) !== "\"")
            return [text]
        var names = []
        var re = /"([^"]+)"/g
        var match
        while ((match = re.exec(text)) !== null)
            names.push(match[1])
        return names
    }

    function acceptChoice() {
        message = ""
        if (!listing)
            return
        var names = typedNames()
        // A whole path is where to go, in every mode.
        if (names.length === 1 && names[0].charAt(0) === "/") {
            goTo(names[0])
            nameField.text = ""
            return
        }
        if (mode === "folder") {
            // The folder shown is the choice, or the one named in it.
            var chosenFolder = listing.folder
            if (names.length === 1) {
                var row = listing.indexOfName(names[0])
                if (row < 0 || !listing.isFolderAt(row)) {
                    message = Tr.t("ui.file_dialog.message.not_found").replace("%1", names[0])
                    nameField.selectAll()
                    return
                }
                chosenFolder = listing.pathAt(row)
            }
            if (status !== "ready" && chosenFolder === listing.folder) {
                message = Tr.t("ui.file_dialog.message.folder_not_ready")
                return
            }
            finish([chosenFolder])
            return
        }
        var paths = []
        for (var i = 0; i < names.length; ++i) {
            var found = listing.indexOfName(names[i])
            if (found < 0) {
                message = Tr.t("ui.file_dialog.message.not_found").replace("%1", names[i])
                // What is typed next replaces the name.
                nameField.selectAll()
                return
            }
            if (listing.isFolderAt(found)) {
                if (names.length === 1) {
                    goTo(listing.pathAt(found))
                    nameField.text = ""
                    return
                }
                continue
            }
            paths.push(listing.pathAt(found))
        }
        if (paths.length === 0)
            return
        finish(mode === "file" ? [paths[0]] : paths)
    }

    function finish(paths) {
        chosenPaths = paths
        result = "accepted"
        accepted(paths)
        hide()
    }

    function cancel() {
        result = "cancelled"
        hide()
    }

    function sizeText(bytes) {
        if (bytes < 1024)
            return bytes + " B"
        var units = ["KB", "MB", "GB", "TB"]
        var value = bytes / 1024
        var unit = 0
        while (value >= 1024 && unit < units.length - 1) {
            value /= 1024
            ++unit
        }
        return value.toFixed(value < 10 ? 1 : 0) + " " + units[unit]
    }

    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    width: 780
    height: 500
    minimumWidth: 520
    minimumHeight: 340
    color: Theme.dialogBackground

    Item {
        anchors.fill: parent
        anchors.margins: 12
        // Escape from wherever the keys are: the fields and the list pass it on to here.
        Keys.onEscapePressed: root.cancel()

        Row {
            id: pathRow
            width: parent.width
            height: 32
            spacing: 8

            ToolActionButton {
                objectName: "filePickerUp"
                buttonHeight: 32
                horizontalPadding: 10
                text: Tr.t("ui.file_dialog.button.up")
                onClicked: root.goUp()
            }

            TextField {
                id: pathField
                objectName: "filePickerPath"
                width: pathRow.width - x
                height: 32
                text: root.folder
                color: Theme.textField
                font.pixelSize: Theme.fontBody
                selectByMouse: true
                background: Rectangle {
                    color: Theme.fieldBackground
                    radius: Theme.radiusSmall
                    border.width: 1
                    border.color: pathField.activeFocus ? Theme.accent : Theme.selectBorder
                }
                onAccepted: root.goTo(text)
            }
        }

        ListView {
            id: placeList
            objectName: "filePickerPlaces"
            anchors.top: pathRow.bottom
            anchors.topMargin: 10
            anchors.bottom: bottomArea.top
            anchors.bottomMargin: 10
            width: 150
            clip: true
            model: root.places
            delegate: Rectangle {
                width: placeList.width
                height: 30
                radius: Theme.radiusSmall
                color: modelData.path === root.folder ? Theme.dialogMenuSelected
                       : placeArea.containsMouse ? Theme.rowHover : Theme.transparent

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 8
                    width: parent.width - 16
                    text: modelData.name
                    color: Theme.textBody
                    font.pixelSize: Theme.fontBody
                    elide: Text.ElideRight
                }

                MouseArea {
                    id: placeArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.goTo(modelData.path)
                }
            }
        }

        Rectangle {
            id: listFrame
            anchors.top: pathRow.bottom
            anchors.topMargin: 10
            anchors.left: placeList.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.bottom: bottomArea.top
            anchors.bottomMargin: 10
            color: Theme.fieldBackground
            radius: Theme.radiusSmall
            border.width: 1
            border.color: Theme.selectBorder

            ListView {
                id: entries
                objectName: "filePickerEntries"
                anchors.fill: parent
                anchors.margins: 2
                clip: true
                model: root.listing
                currentIndex: -1
                ScrollBar.vertical: ScrollBar {}
                Keys.onReturnPressed: root.openRow(currentIndex)
                Keys.onEnterPressed: root.openRow(currentIndex)
                Keys.onPressed: {
                    if (event.key === Qt.Key_Backspace) {
                        root.goUp()
                        event.accepted = true
                    }
                }
                delegate: Rectangle {
                    width: entries.width
                    height: 28
                    color: root.selectedRows.indexOf(index) >= 0 ? Theme.accentSelected
                           : entryArea.containsMouse ? Theme.rowHover : Theme.transparent

                    Text {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - sizeLabel.width - 30
                        text: (isFolder ? "\u25B8 " : "   ") + name
                        color: isFolder ? Theme.textStrong : Theme.textBody
                        font.pixelSize: Theme.fontBody
                        elide: Text.ElideMiddle
                    }

                    Text {
                        id: sizeLabel
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: isFolder ? "" : root.sizeText(size)
                        color: Theme.textDim
                        font.pixelSize: Theme.fontSmall
                    }

                    MouseArea {
                        id: entryArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            entries.forceActiveFocus()
                            root.chooseRow(index, mouse.modifiers)
                        }
                        onDoubleClicked: root.openRow(index)
                    }
                }
            }

            Text {
                objectName: "filePickerStatus"
                anchors.centerIn: parent
                width: parent.width - 40
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: text.length > 0
                color: Theme.textHint
                font.pixelSize: Theme.fontBody
                text: root.status === "notAnswering" ? Tr.t("ui.file_dialog.status.not_answering")
                      : root.status === "unreadable" ? Tr.t("ui.file_dialog.status.unreadable")
                      : root.status === "ready" && root.listing.count === 0 ? Tr.t("ui.file_dialog.status.empty")
                      : ""
            }
        }

        Column {
            id: bottomArea
            anchors.bottom: parent.bottom
            width: parent.width
            spacing: 8

            Text {
                objectName: "filePickerMessage"
                width: parent.width
                visible: root.message.length > 0
                text: root.message
                color: Theme.damagedText
                font.pixelSize: Theme.fontSmall
                elide: Text.ElideRight
            }

            Row {
                width: parent.width
                height: 32
                spacing: 8

                TextField {
                    id: nameField
                    objectName: "filePickerName"
                    // A name or a folder's path typed at once, as in the desktop's dialogs.
                    focus: true
                    width: parent.width - filterBox.width - openButton.width - cancelButton.width - 3 * 8
                    height: 32
                    color: Theme.textField
                    font.pixelSize: Theme.fontBody
                    selectByMouse: true
                    placeholderText: Tr.t("ui.file_dialog.field.name")
                    background: Rectangle {
                        color: Theme.fieldBackground
                        radius: Theme.radiusSmall
                        border.width: 1
                        border.color: nameField.activeFocus ? Theme.accent : Theme.selectBorder
                    }
                    onAccepted: root.acceptChoice()
                }

                ComboBox {
                    id: filterBox
                    objectName: "filePickerFilter"
                    width: root.filters.length > 0 ? 170 : 0
                    height: 32
                    visible: root.filters.length > 0
                    model: root.filters
                    textRole: "label"
                    font.pixelSize: Theme.fontBody
                    onActivated: root.selectFilter(index)
                }

                ToolActionButton {
                    id: openButton
                    objectName: "filePickerAccept"
                    buttonHeight: 32
                    text: Tr.t("common.button.ok")
                    onClicked: root.acceptChoice()
                }

                ToolActionButton {
                    id: cancelButton
                    objectName: "filePickerCancel"
                    buttonHeight: 32
                    text: Tr.t("common.button.cancel")
                    onClicked: root.cancel()
                }
            }
        }
    }
}
