import QtQuick
import QtQuick.Controls

// Fills its parent with a centred spinning indicator.
Item {
    anchors.fill: parent
    BusyIndicator {
        anchors.centerIn: parent
        running: true
        Accessible.name: "Cargando"
    }
}
