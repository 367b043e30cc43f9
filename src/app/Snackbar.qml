import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tezo

// One message at a time: a new one replaces the one on screen at once.
Rectangle {
    id: bar
    property string text: ""
    property int shownCount: 0
    readonly property bool shown: visible

    function show(message) {
        timer.stop()
        bar.text = message
        bar.shownCount += 1
        bar.visible = true
        timer.start()
    }

    visible: false
    z: 1000
    anchors.bottom: parent.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    height: label.implicitHeight + 28
    color: App.colors.inverseSurface
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Label {
        id: label
        objectName: "snackbarText"
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        text: bar.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        // A server's text can be of any length; the bar stays a bar.
        maximumLineCount: 4
        elide: Text.ElideRight
        color: App.colors.inverseOnSurface
        font.pixelSize: 14
    }

    Timer {
        id: timer
        interval: 4000
        onTriggered: bar.visible = false
    }
}
