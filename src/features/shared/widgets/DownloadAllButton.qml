import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tezo

// Saves every file the page lists in one step. After a step in which some files could not be
// saved, "Ver errores" lists their names (with the reason where there is one) until the next one.
RowLayout {
    id: root
    property alias text: all.text
    property bool hasFiles: false
    // The names the last step could not save.
    property var failed: []
    signal downloadAllRequested()
    spacing: 8

    Button {
        id: all
        objectName: "descargarTodoButton"
        enabled: root.hasFiles
        icon.source: "qrc:/assets/icons/download.svg"
        font.capitalization: Font.MixedCase
        Material.elevation: 0
        Material.background: App.colors.secondaryContainer
        Material.foreground: App.colors.onSecondaryContainer
        Accessible.name: text
        onClicked: root.downloadAllRequested()
    }
    Button {
        objectName: "verErroresButton"
        visible: root.failed.length > 0
        text: "Ver errores (" + root.failed.length + ")"
        flat: true
        font.capitalization: Font.MixedCase
        Accessible.name: "Ver archivos con error"
        onClicked: failedDialog.open()
    }

    Dialog {
        id: failedDialog
        objectName: "archivosConErrorDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(480, parent ? parent.width - 48 : 480)
        modal: true
        title: "Archivos con error"
        onAboutToShow: cerrar.forceActiveFocus(Qt.PopupFocusReason)

        ListView {
            objectName: "archivosConError"
            implicitHeight: Math.min(contentHeight, 320)
            width: parent.width
            clip: true
            model: root.failed
            ScrollBar.vertical: ScrollBar {}
            // Whole, wrapped: a line may carry the reason after the name.
            delegate: Label {
                required property string modelData
                width: ListView.view.width
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                Accessible.name: text
                topPadding: 4
                bottomPadding: 4
            }
        }

        // A caption of our own: the toolkit's standard button would read "Close".
        footer: DialogButtonBox {
            alignment: Qt.AlignRight
            Button {
                id: cerrar
                objectName: "cerrarErroresButton"
                text: "Cerrar"
                flat: true
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: failedDialog.close()
            }
        }
    }
}
