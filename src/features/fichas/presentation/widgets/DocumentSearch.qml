import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tezo

// The body the sheets and images pages share: a search bar, then one row per file with its
// preview, its name and a download button. The page passes its list holder's rows, transfers
// and failed names down, and sends the downloads asked for here to that holder.
ColumnLayout {
    id: root
    property SyncedRows rows
    property TransferMonitor transfer
    property var failedFiles: []
    property BusquedaFormnotifier formNotifier
    signal downloadRequested(string nombre)
    signal viewRequested(string nombre)
    signal downloadAllRequested()
    property string hint
    // Sheets: the leading search icon is a button that searches. Images: it only decorates.
    property bool searchIconSearches: false
    // The fixed path before each preview's name.
    property string previewPath
    // The caption of the button that saves every file listed.
    property string downloadAllText: "Descargar todo"
    spacing: 20

    Rectangle {
        objectName: "searchBar"
        Layout.fillWidth: true
        Layout.topMargin: 16
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        implicitHeight: 56
        radius: 28
        color: App.colors.surfaceVariant

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            spacing: 4

            ToolButton {
                objectName: "searchButton"
                visible: root.searchIconSearches
                icon.source: "qrc:/assets/icons/search.svg"
                Accessible.name: "Buscar"
                onClicked: root.formNotifier.search()
            }
            TintedIcon {
                objectName: "searchIcon"
                visible: !root.searchIconSearches
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                source: "qrc:/assets/icons/search.svg"
                size: 24
                color: App.colors.onSurfaceVariant
                Accessible.role: Accessible.Graphic
                Accessible.name: "Buscar"
            }
            TextField {
                id: field
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: root.hint
                selectByMouse: true
                background: null
                Accessible.name: root.hint
                onTextEdited: root.formNotifier.onBusquedaChange(text)
                // The search takes the model from the form, not from the submitted text.
                onAccepted: root.formNotifier.search()
                Component.onCompleted: forceActiveFocus()
            }
        }
    }

    DownloadAllButton {
        Layout.alignment: Qt.AlignRight
        Layout.rightMargin: 16
        text: root.downloadAllText
        failed: root.failedFiles
        hasFiles: list.count > 0
        onDownloadAllRequested: root.downloadAllRequested()
    }

    ListView {
        id: list
        objectName: "resultsList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: root.rows
        ScrollBar.vertical: ScrollBar {}
        delegate: FileRow {
            width: ListView.view.width
            previewUrl: App.pictureUrl(root.previewPath, preview) // qmllint disable unqualified
            onDownload: root.downloadRequested(nombre) // qmllint disable unqualified
            onView: root.viewRequested(nombre) // qmllint disable unqualified
        }
    }

    TransferBar {
        Layout.fillWidth: true
        monitor: root.transfer
    }

    component FileRow: Item {
        id: row
        required property string nombre
        required property string preview
        property string previewUrl
        signal download()
        signal view()
        implicitHeight: Math.max(picture.shownHeight, 48) + 20
        objectName: "fileRow:" + row.nombre

        RowLayout {
            anchors.fill: parent
            anchors.margins: 10
            anchors.rightMargin: 30
            spacing: 10

            Item {
                id: picture
                objectName: "preview:" + row.nombre
                readonly property bool failed: shown.status === Image.Error || row.previewUrl === ""
                // Until the picture is there, its row holds the place a failed one would take,
                // so the buttons do not move under the pointer while previews arrive.
                readonly property bool arrived: shown.status === Image.Ready
                readonly property real shownWidth: arrived ? shown.implicitWidth : 150
                readonly property real shownHeight: arrived ? shown.implicitHeight : 150
                Layout.preferredWidth: shownWidth
                Layout.preferredHeight: shownHeight
                Layout.alignment: Qt.AlignVCenter
                // Drawn at its own size once it arrives; nothing before.
                Image {
                    id: shown
                    source: row.previewUrl
                    visible: status === Image.Ready
                    asynchronous: true
                }
                Image {
                    objectName: "noImage"
                    visible: picture.failed
                    width: 150
                    height: 150
                    source: "qrc:/assets/images/no-image.png"
                    fillMode: Image.Stretch
                }
            }
            ElidedLabel {
                objectName: "name:" + row.nombre
                Layout.fillWidth: true
                text: row.nombre
                font.bold: true
                // A file name keeps its extension in sight.
                elide: Text.ElideMiddle
            }
            ToolButton {
                objectName: "view:" + row.nombre
                icon.source: "qrc:/assets/icons/visibility.svg"
                Accessible.name: "Ver " + row.nombre
                ToolTip.visible: hovered
                ToolTip.delay: App.tooltipDelay
                ToolTip.text: "Ver"
                onClicked: row.view()
            }
            ToolButton {
                objectName: "download:" + row.nombre
                icon.source: "qrc:/assets/icons/download.svg"
                Accessible.name: "Descargar " + row.nombre
                onClicked: row.download()
            }
        }
    }
}
