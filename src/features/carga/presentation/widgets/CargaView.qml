import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tezo

// The body the two zip upload pages share: the upload button and the instructions. Every
// published outcome with exactly one message is shown, the same text again included.
Item {
    id: view
    property CargaNotifier uploadNotifier
    property CargaFormNotifier formNotifier

    HolderSnackbar {
        holder: view.uploadNotifier
        monitor: view.uploadNotifier?.transfer ?? null
    }

    ZipDropArea {
        anchors.fill: parent
        onFilesDropped: urls => view.uploadNotifier.drop(urls)
    }

    ScrollView {
        anchors.fill: parent
        anchors.bottomMargin: transferBar.visible ? transferBar.height : 0
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            // Centred vertically while it fits; scrolls when the window is short.
            y: Math.max(0, (view.height - implicitHeight) / 2)
            spacing: 24

            Button {
                id: upload
                objectName: "subirArchivosButton"
                Layout.alignment: Qt.AlignHCenter
                text: "Subir Archivos"
                icon.source: "qrc:/assets/icons/upload_file.svg"
                font.capitalization: Font.MixedCase
                Material.elevation: 0
                Material.background: App.colors.secondaryContainer
                Material.foreground: App.colors.onSecondaryContainer
                Accessible.name: "Subir Archivos"
                onClicked: view.formNotifier.submit()
            }

            ColumnLayout {
                objectName: "instrucciones"
                Layout.alignment: Qt.AlignHCenter
                // A readable measure, whatever the window's width.
                Layout.fillWidth: false
                Layout.preferredWidth: Math.min(720, view.width - 48)
                spacing: 8

                Repeater {
                    model: [
                        "Por favor, asegurate de que los archivos a cargar sean exclusivamente en formato PDF. Para proceder con la carga, sigue los siguientes pasos:",
                        "1. Reune todos los archivos PDF que deseas subir.",
                        "2. Comprime estos archivos en una carpeta ZIP.",
                        "3. Asegurate de que el archivo ZIP contenga únicamente documentos en formato PDF.",
                        "4. Sube el archivo ZIP utilizando el boton de carga",
                        "Nota: No se aceptarán otros formatos de archivo ni archivos fuera de la carpeta ZIP.",
                        "Nota: Cuando desee actualizar los archivos de un modelo, asegúrese de que el nuevo archivo cargado tenga el mismo nombre que el archivo original. Esto es crucial para que el sistema reconozca la actualización y no cree un nuevo archivo separado"
                    ]
                    delegate: Label {
                        required property string modelData
                        required property int index
                        objectName: "instruccion" + index
                        Layout.fillWidth: true
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                    }
                }
            }
        }
    }

    TransferBar {
        id: transferBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        monitor: view.uploadNotifier?.transfer ?? null
    }
}
