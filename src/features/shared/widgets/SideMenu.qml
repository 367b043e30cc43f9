import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tezo

// The staff drawer: every entry replaces the page stack with its destination.
Drawer {
    id: drawer
    objectName: "sideMenu"
    // The hosting page, which the drawer leaves with the navigation.
    property Item frameKey: null
    width: 300
    height: parent ? parent.height : 0

    readonly property var entries: [
        { caption: "Home", icon: "home", destination: "/home" },
        { caption: "Carga Fichas", icon: "upload_file", destination: "/carga" },
        { caption: "Carga Imagenes", icon: "upload_file", destination: "/carga-img" },
        { caption: "Carga Flyers", icon: "upload_file", destination: "/carga-fly" },
        { caption: "Usuarios", icon: "people", destination: "/users" },
        { caption: "Agregar Usuario", icon: "person_add", destination: "/create-user" }
    ]

    // The keyboard starts at the first entry; Tab and the arrow keys walk the entries.
    onAboutToShow: list.itemAtIndex(0)?.forceActiveFocus(Qt.PopupFocusReason)

    ListView {
        id: list
        anchors.fill: parent
        anchors.topMargin: 12
        model: drawer.entries
        delegate: ItemDelegate {
            id: tile
            required property var modelData
            objectName: "menu:" + modelData.destination
            width: ListView.view.width
            focusPolicy: Qt.StrongFocus
            Keys.onDownPressed: tile.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onUpPressed: tile.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            text: modelData.caption
            Accessible.name: modelData.caption
            contentItem: RowLayout {
                spacing: 16
                TintedIcon {
                    source: "qrc:/assets/icons/" + tile.modelData.icon + ".svg"
                    size: 24
                    color: App.colors.onSurfaceVariant
                }
                Label {
                    text: tile.modelData.caption
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                }
                TintedIcon {
                    source: "qrc:/assets/icons/arrow_forward.svg"
                    size: 20
                    color: App.colors.onSurfaceVariant
                }
            }
            onClicked: {
                drawer.close() // qmllint disable unqualified
                App.router.go(tile.modelData.destination)
            }
        }
    }
}
