import QtQuick
import Tezo

// An upload page's drop target: the page hands what is dropped to its holder's drop(), which
// uploads a single zip as if it had been chosen in the dialog and refuses anything else.
DropArea {
    id: area
    objectName: "zipDropArea"
    signal filesDropped(var urls)
    keys: ["text/uri-list"]
    onDropped: drop => {
        area.filesDropped(drop.urls)
        drop.accept(Qt.CopyAction)
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 8
        visible: area.containsDrag
        radius: 12
        color: "transparent"
        border.width: 2
        border.color: App.colors.primary
    }
}
