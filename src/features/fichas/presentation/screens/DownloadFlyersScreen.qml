import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tezo

// The flyers, ten at a time as the user scrolls, each savable into a chosen folder.
AppPage {
    id: screen
    objectName: "downloadFlyersScreen"

    AuthProviderRef {
        id: auth
    }
    FlyersProviderRef {
        id: flyers
    }
    ViewerProviderRef {
        id: viewer
    }

    actions: [
        ToolButton {
            objectName: "logoutButton"
            icon.source: "qrc:/assets/icons/logout.svg"
            Accessible.name: "Cerrar sesión"
            onClicked: auth.notifier.signOut()
        }
    ]

    FlyersView {
        anchors.fill: parent
        notifier: flyers.notifier
        viewerNotifier: viewer.notifier
    }

    // The flyers page's body: the grid of pages, loaded a page at a time, and a "Descargando" dialog
    // for each download under way.
    component FlyersView: Item {
        id: view
        property FlyerNotifier notifier
        property ViewerNotifier viewerNotifier
        // Each download closes only its own dialog.
        property int lastTicket: 0
        property var openDialogs: ({})

        function download(nombre) {
            const ticket = ++view.lastTicket
            const dialog = downloadDialog.createObject(view, { ticket: ticket }) as Dialog
            view.openDialogs[ticket] = dialog
            dialog.open()
            view.notifier.startDownload(nombre, ticket)
        }

        function show(nombre) {
            view.viewerNotifier.openFlyer(nombre)
            App.router.push("/viewer")
        }

        // The outcome of a save offers the file it saved.
        HolderSnackbar {
            id: saved
            monitor: view.notifier?.transfer ?? null
        }

        Connections {
            target: view.notifier
            function onDownloadEnded(ticket, message) {
                const dialog = view.openDialogs[ticket]
                if (dialog)
                    dialog.close()
                // The outcome, once the dialog is gone; a failed exchange has none.
                if (message !== "")
                    saved.say(message)
            }
        }

        Component {
            id: downloadDialog
            Dialog {
                property int ticket
                objectName: "downloadDialog"
                parent: Overlay.overlay
                anchors.centerIn: parent
                width: 360
                modal: true
                title: "Descargando"
                // A click outside, or Escape, closes it; the download goes on.
                closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
                onClosed: {
                    delete view.openDialogs[ticket] // qmllint disable unqualified
                    destroy()
                }
                contentItem: Column {
                    spacing: 12
                    Row {
                        spacing: 16
                        BusyIndicator {
                            anchors.verticalCenter: parent.verticalCenter
                            running: true
                            Accessible.name: "Descargando"
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Por favor, espere..."
                        }
                    }
                    // The dialog keeps the page out of reach, so the transfer is watched here.
                    TransferBar {
                        width: parent.width
                        padding: 0
                        Material.elevation: 0
                        Material.background: "transparent"
                        escapeCancels: false
                        monitor: view.notifier?.transfer ?? null // qmllint disable unqualified
                    }
                }
            }
        }

        // The grid reaches 15 beyond the right edge, so three cells each hold a card and the
        // 15 that follows it.
        Item {
            anchors.fill: parent
            anchors.topMargin: 15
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
                model: view.notifier?.rows ?? null
                // Drawn at the visible right edge, not under the clipped margin.
                ScrollBar.vertical: ScrollBar {
                    parent: grid.parent
                    x: grid.parent.width - width
                    y: 0
                    height: grid.parent.height
                }

                // Ahead of need: the next page once the view is within 600 of the end.
                onContentYChanged: {
                    if (!view.notifier || contentHeight <= height)
                        return
                    if (contentY - originY + 600 >= contentHeight - height)
                        view.notifier.nextPage()
                }

                delegate: Card {
                    width: grid.cardSize // qmllint disable unqualified
                    height: grid.cardSize // qmllint disable unqualified
                    onDownload: view.download(nombre) // qmllint disable unqualified
                    onViewRequested: view.show(nombre) // qmllint disable unqualified
                }
            }
        }
    }

    component Card: Pane {
        id: card
        required property string nombre
        required property string preview
        signal download()
        signal viewRequested()
        objectName: "card:" + nombre
        padding: 8
        background: Rectangle {
            color: "white"
            radius: 2
            RaisedShadow {}
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 6

            ElidedLabel {
                objectName: "name:" + card.nombre
                Layout.fillWidth: true
                text: card.nombre
                font.bold: true
                // A file name keeps its extension in sight.
                elide: Text.ElideMiddle
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                Image {
                    id: picture
                    objectName: "flyerPreview"
                    anchors.fill: parent
                    source: App.pictureUrl("vendrales/get_flyer_preview/", card.preview)
                    // Decoded no larger than the card it fills; in steps, so a small resize
                    // does not fetch every picture again.
                    // One size, set at once: two settings would fetch the picture twice. Qt.size()
                    // is a QSizeF to the tools, which the property takes as a QSize.
                    sourceSize: Qt.size(Math.ceil(card.width / 100) * 100, Math.ceil(card.width / 100) * 100) // qmllint disable type
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    visible: status === Image.Ready
                }
                Image {
                    objectName: "noImage"
                    anchors.fill: parent
                    visible: picture.status === Image.Error || String(picture.source) === ""
                    source: visible ? "qrc:/assets/images/no-image.png" : ""
                    fillMode: Image.PreserveAspectCrop
                }
                // The image provider reports no progress; the fetch's own counts do.
                PictureProgress {
                    id: received
                    source: picture.source
                }
                Progress {
                    objectName: "previewProgress"
                    anchors.centerIn: parent
                    visible: picture.status === Image.Loading
                    value: received.fraction
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                RaisedButton {
                    objectName: "view:" + card.nombre
                    Layout.fillWidth: true
                    text: "Ver"
                    font.capitalization: Font.MixedCase
                    Accessible.name: text + " " + card.nombre
                    onClicked: card.viewRequested()
                }
                RaisedButton {
                    objectName: "download:" + card.nombre
                    Layout.fillWidth: true
                    text: "Descargar"
                    font.capitalization: Font.MixedCase
                    Accessible.name: text + " " + card.nombre
                    onClicked: card.download()
                }
            }
        }
    }

    // Shows the fraction received when the total is known, and spins otherwise.
    component Progress: Item {
        id: progress
        // 0 to 1; below 0 while the total is not known.
        property real value: -1
        readonly property bool known: value >= 0
        implicitWidth: 48
        implicitHeight: 48

        BusyIndicator {
            objectName: "previewSpinner"
            anchors.fill: parent
            visible: !progress.known
            running: visible && progress.visible
        }
        Canvas {
            id: arc
            objectName: "previewFraction"
            anchors.fill: parent
            visible: progress.known
            property real value: progress.value
            onValueChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.lineWidth = 4
                // The whole circle faintly, so that nothing received yet still reads as a measure.
                ctx.strokeStyle = App.colors.outlineVariant
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, width / 2 - 4, 0, 2 * Math.PI)
                ctx.stroke()
                ctx.strokeStyle = App.colors.primary
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, width / 2 - 4, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * value)
                ctx.stroke()
            }
        }
    }
}
