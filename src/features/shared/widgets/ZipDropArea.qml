import QtQuick
import Tezo

// An upload page's drop target: what is dropped goes to the holder's drop(), which uploads a
// single zip as if it had been chosen in the dialog and refuses anything else.
DropArea {
    id: area
    objectName: "zipDropArea"
    // The upload holder: drop(urls).
    property QtObject holder
    keys: ["text/uri-list"]
    onDropped: drop => {
        area.holder.drop(drop.urls)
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
