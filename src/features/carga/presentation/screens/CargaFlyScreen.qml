import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tezo

// Staff publish flyers as a zip archive and delete single flyers after a confirmation.
AppPage {
    id: screen
    objectName: "cargaFlyScreen"
    title: "Carga de flyers"
    drawer: SideMenu {
        frameKey: screen
    }

    CargaFlyProviderRef {
        id: carga
    }
    CargaFlyFormProviderRef {
        id: form
    }

    // Each upload and deletion says how it ended, once; a list reload says nothing.
    Connections {
        target: carga.notifier
        function onOutcome(text) {
            App.snackbar.show(text)
        }
    }

    ZipDropArea {
        anchors.fill: parent
        onFilesDropped: urls => form.notifier.drop(urls)
    }

    UsersView {
        anchors.fill: parent
        anchors.margins: 10
        cargaNotifier: carga.notifier
        formNotifier: form.notifier
        onDeleteRequested: name => deleteDialog.ask(name)
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteDialog"
        property string flyerName
        function ask(name) {
            flyerName = name
            open()
        }
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        title: "Confirmar Eliminacion"
        // The safe answer has the focus, whatever was focused the last time.
        onAboutToShow: cancelar.forceActiveFocus(Qt.PopupFocusReason)

        Label {
            text: "¿Estas seguro de eliminar el flyer?"
            textFormat: Text.PlainText
        }

        footer: DialogButtonBox {
            alignment: Qt.AlignRight
            Button {
                id: cancelar
                objectName: "cancelarButton"
                text: "Cancelar"
                flat: true
                font.capitalization: Font.MixedCase
                Accessible.name: "Cancelar"
                onClicked: deleteDialog.close()
            }
            Button {
                objectName: "confirmarEliminarButton"
                text: "Eliminar"
                flat: true
                font.capitalization: Font.MixedCase
                Accessible.name: "Eliminar"
                // The deletion runs on; the dialog does not wait for it.
                onClicked: {
                    form.notifier.deletePress(deleteDialog.flyerName)
                    deleteDialog.close()
                }
            }
        }
    }

    // The flyer upload page's body: "Subir Flyers", the transfer bar and the published flyers, each
    // with "Eliminar".
    component UsersView: ColumnLayout {
        id: view
        property CargaFlyNotifier cargaNotifier
        property CargaFlyFormNotifier formNotifier
        readonly property bool isPosting: formNotifier?.state.isPosting ?? false
        signal deleteRequested(string name)
        spacing: 12

        // The second load of each visit, as the page is first shown.
        Component.onCompleted: if (cargaNotifier) cargaNotifier.loadFlyers()

        Item {
            Layout.fillWidth: true
            implicitHeight: 48
            BusyIndicator {
                objectName: "subiendoIndicator"
                visible: view.isPosting
                running: visible
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 40
                implicitHeight: 40
                Accessible.name: "Subiendo flyers"
            }
            Button {
                objectName: "subirFlyersButton"
                visible: !view.isPosting
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: "Subir Flyers"
                icon.source: "qrc:/assets/icons/upload_file.svg"
                font.capitalization: Font.MixedCase
                Material.elevation: 0
                Material.background: App.colors.secondaryContainer
                Material.foreground: App.colors.onSecondaryContainer
                Accessible.name: "Subir Flyers"
                onClicked: view.formNotifier.submit()
            }
        }

        TransferBar {
            Layout.fillWidth: true
            monitor: view.cargaNotifier?.transfer ?? null
        }

        ListView {
            id: table
            objectName: "flyersTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // Rows change in place, so the table keeps its place through deletions and reloads.
            model: view.cargaNotifier?.rows ?? null
            ScrollBar.vertical: ScrollBar {}
            // The titles stay while the rows scroll under them.
            headerPositioning: ListView.OverlayHeader

            header: Rectangle {
                objectName: "flyersHeader"
                z: 2
                width: ListView.view.width
                height: 56
                color: App.colors.surface
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 24
                    Label {
                        text: "Nombre"
                        font.bold: true
                        Layout.fillWidth: true
                    }
                    Label {
                        text: "Eliminar"
                        font.bold: true
                        Layout.preferredWidth: 140
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: App.colors.outlineVariant
                }
            }

            delegate: Rectangle {
                id: row
                required property string nombre
                required property int index
                objectName: "flyerRow" + index
                width: ListView.view.width
                height: 52
                color: "transparent"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 24
                    ElidedLabel {
                        objectName: "flyerNombre" + row.index
                        text: row.nombre
                        // A file name keeps its extension in sight.
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                    }
                    Item {
                        Layout.preferredWidth: 140
                        implicitHeight: eliminar.implicitHeight
                        Button {
                            id: eliminar
                            objectName: "eliminarButton" + row.index
                            text: "Eliminar"
                            icon.source: "qrc:/assets/icons/delete.svg"
                            font.capitalization: Font.MixedCase
                            Material.elevation: 0
                            Material.background: App.colors.secondaryContainer
                            Material.foreground: App.colors.onSecondaryContainer
                            Accessible.name: "Eliminar " + row.nombre
                            onClicked: view.deleteRequested(row.nombre) // qmllint disable unqualified
                        }
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: App.colors.outlineVariant
                }
            }
        }
    }
}
