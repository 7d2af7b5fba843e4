// Check box of the tool pages (and the playback settings). A click anywhere asks for the other
// state through toggled(checked), where checked is the state asked for; the box does not change
// by itself. Its owner binds checked to the model and passes the wish on, so the box shows what
// the model took: a refused switch stays as it was, and a switch the model makes later shows.
// (Setting checked here would break that binding for good.) Only a box with no model behind it
// sets flipsOnClick and keeps its own state.
import QtQuick 2.14
import "../shared"

Item {
    id: root

    property bool checked: false
    property string text: ""
    property bool flipsOnClick: false

    signal toggled(bool checked)

    implicitWidth: box.width + (label.text.length > 0 ? 8 + label.implicitWidth : 0)
    implicitHeight: Math.max(box.height, label.implicitHeight)

    Rectangle {
        id: box
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        radius: Theme.radiusSmaller
        color: root.checked ? Theme.accent : "transparent"
        border.width: 1
        border.color: root.checked ? Theme.accent : area.containsMouse ? Theme.checkBorderHover : Theme.checkBorder

        Text {
            anchors.centerIn: parent
            visible: root.checked
            text: "\u2713"
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSmall
        }
    }

    Text {
        id: label
        anchors.left: box.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        color: Theme.textBody
        font.pixelSize: Theme.fontBody
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            var wanted = !root.checked
            if (root.flipsOnClick)
                root.checked = wanted
            root.toggled(wanted)
        }
    }
}
