import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tezo

// Every screen's frame: an app bar with the title at the start, a back arrow when the
// router can go back and there is no drawer, a menu button when there is one.
Page {
    id: page
    property string location
    property Drawer drawer: null
    property Component leading: null
    property bool showAppBar: true
    default property alias body: content.data
    property alias actions: actionRow.data

    header: ToolBar {
        visible: page.showAppBar
        objectName: "appBar"
        Material.background: App.colors.surface
        Material.foreground: App.colors.onSurface
        height: visible ? 56 : 0
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: 8
            Loader {
                active: page.leading !== null
                visible: active
                sourceComponent: page.leading
                Layout.preferredHeight: 48
            }
            ToolButton {
                objectName: "backButton"
                visible: page.leading === null && page.drawer === null && App.router.canPop
                icon.source: "qrc:/assets/icons/arrow_back.svg"
                Accessible.name: "Atrás"
                onClicked: App.router.pop()
            }
            ToolButton {
                objectName: "menuButton"
                visible: page.leading === null && page.drawer !== null
                icon.source: "qrc:/assets/icons/menu.svg"
                Accessible.name: "Menú"
                onClicked: page.drawer.open()
            }
            Label {
                text: page.title
                textFormat: Text.PlainText
                font.pixelSize: 20
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Row {
                id: actionRow
                spacing: 4
            }
        }
    }

    Item {
        id: content
        anchors.fill: parent
    }
}
