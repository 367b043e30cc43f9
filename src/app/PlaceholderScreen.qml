import QtQuick
import QtQuick.Controls
import Tezo

// Stands for a location whose screen is not part of this build yet.
AppPage {
    id: page
    objectName: "placeholderScreen"
    title: location

    Label {
        anchors.centerIn: parent
        text: "Ubicación: " + page.location
        textFormat: Text.PlainText
        font.pixelSize: 18
    }
}
