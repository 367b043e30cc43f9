import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The yardstick for the flyer grid: the same grid and cards over every flyer at once, with the
// previews from the same server, and nothing else: no pages, no registry, no router. The cards
// and buttons are raised by Material's own elevation, as a plain build would draw them.
ApplicationWindow {
    width: 1280
    height: 800
    visible: true
    title: "Minimal flyers"
    Material.theme: Material.Light

    Item {
        anchors.fill: parent
        anchors.topMargin: 15 + 56
        anchors.leftMargin: 15
        anchors.rightMargin: 15
        clip: true

        GridView {
            id: grid
            objectName: "flyersGrid"
            width: parent.width + 15
            height: parent.height
            readonly property real cardSize: cellWidth - 15
            cellWidth: Math.floor(width / 3)
            cellHeight: cardSize + 20
            boundsBehavior: Flickable.StopAtBounds
            model: flyerCount
            ScrollBar.vertical: ScrollBar {
                parent: grid.parent
                x: grid.parent.width - width
                height: grid.parent.height
            }
            delegate: Card {
                width: grid.cardSize
                height: grid.cardSize
                nombre: "flyer " + index + ".png"
                preview: portalUrl + "vendrales/get_flyer_preview/p" + index + ".png"
            }
        }
    }

    component Card: Pane {
        id: card
        required property int index
        property string nombre
        property string preview
        padding: 8
        Material.elevation: 2
        Material.background: "white"

        ColumnLayout {
            anchors.fill: parent
            spacing: 6
            Label {
                Layout.fillWidth: true
                text: card.nombre
                textFormat: Text.PlainText
                font.bold: true
                elide: Text.ElideRight
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                Image {
                    id: picture
                    anchors.fill: parent
                    source: card.preview
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    visible: status === Image.Ready
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: picture.status === Image.Loading
                    running: visible
                }
            }
            Button {
                Layout.fillWidth: true
                text: "Descargar"
                font.capitalization: Font.MixedCase
                Material.elevation: 2
            }
        }
    }
}
