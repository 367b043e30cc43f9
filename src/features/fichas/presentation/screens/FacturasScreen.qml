import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tezo

// The customer's invoices by month, each savable as XML or PDF.
AppPage {
    id: screen
    objectName: "facturasScreen"

    AuthProviderRef {
        id: auth
    }
    FacturasProviderRef {
        id: facturas
    }
    FacturasFormProviderRef {
        id: form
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

    HolderSnackbar {
        holder: facturas.notifier
        monitor: facturas.notifier?.transfer ?? null
    }

    FacturasView {
        anchors.fill: parent
        anchors.margins: 15
        listNotifier: facturas.notifier
        formNotifier: form.notifier
        viewerNotifier: viewer.notifier
    }

    // The invoices page's body: the month, "Descargar todas", the list of the month's invoices with
    // their PDF and XML buttons, and the transfer bar.
    component FacturasView: ColumnLayout {
        id: view
        property FacturasFichaNotifier listNotifier
        property FacturasBusquedaFormnotifier formNotifier
        property ViewerNotifier viewerNotifier
        spacing: 0

        function show(fecha, clave, numero, xml) {
            if (view.viewerNotifier.openFactura(fecha, clave, numero, xml))
                App.router.push("/viewer")
            else
                App.snackbar.show("No se pudo abrir el documento")
        }

        RowLayout {
            spacing: 0
            Label {
                Layout.preferredWidth: 100
                text: "Mes:"
                font.bold: true
            }
            CustomDropDownFormField {
                objectName: "mesField"
                accessibleName: "Mes"
                Layout.preferredWidth: 400
                value: view.formNotifier?.state.mes
                items: view.formNotifier?.meses ?? []
                onChanged: value => view.formNotifier.selectMes(value)
            }
            Item {
                Layout.fillWidth: true
            }
            DownloadAllButton {
                text: "Descargar todas"
                failed: view.listNotifier?.failedFiles ?? []
                // While another month loads, the rows on screen are not the month chosen.
                hasFiles: list.count > 0 && !(view.formNotifier?.state.isPosting ?? true)
                onDownloadAllRequested: view.listNotifier.downloadAll()
            }
        }

        Item {
            Layout.preferredHeight: 40
        }

        ListView {
            id: list
            objectName: "facturasList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: view.listNotifier?.rows ?? null
            ScrollBar.vertical: ScrollBar {}
            // The titles stay while the rows scroll under them.
            headerPositioning: ListView.OverlayHeader
            boundsBehavior: Flickable.StopAtBounds
            header: HeaderRow {
                objectName: "facturasHeader"
                z: 2
                width: ListView.view.width
            }
            delegate: InvoiceRow {
                width: ListView.view.width
                formNotifier: view.formNotifier // qmllint disable unqualified
                onViewRequested: xml => view.show(fecha, clave, numero, xml) // qmllint disable unqualified
            }
        }

        TransferBar {
            Layout.fillWidth: true
            monitor: view.listNotifier?.transfer ?? null
        }
    }

    // Header and rows share these columns: four of equal width, then PDF (view, save), a gap of 20,
    // XML (view, save).
    component Columns: Item {
        id: columns
        readonly property real buttonWidth: 48
        readonly property real columnWidth: Math.max(0, (width - 80 - 4 * buttonWidth - 20) / 4)
        implicitHeight: 48
    }

    // A cell's text shows whole: in a narrow column it goes on over a second line.
    component Cell: Label {
        textFormat: Text.PlainText
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        rightPadding: 8
        font.bold: true
    }

    component HeaderRow: Columns {
        id: header
        Rectangle {
            anchors.fill: parent
            color: App.colors.surface
        }
        Row {
            x: 40
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: ["Factura", "Status", "Fecha", "Total"]
                Label {
                    required property string modelData
                    width: header.columnWidth // qmllint disable unqualified
                    text: modelData
                    font.bold: true
                }
            }
            Label {
                width: 2 * header.buttonWidth
                horizontalAlignment: Text.AlignHCenter
                text: "PDF"
                font.bold: true
            }
            Item {
                width: 20
                height: 1
            }
            Label {
                width: 2 * header.buttonWidth
                horizontalAlignment: Text.AlignHCenter
                text: "XML"
                font.bold: true
            }
        }
    }

    // The date as received; a narrow column breaks it after the day or before the zone, never
    // inside a number.
    component DateCell: Item {
        id: dateCell
        property string text
        implicitHeight: shownDate.implicitHeight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Cell {
            id: shownDate
            width: parent.width
            // Invisible break points after the "T" and before a zone offset.
            text: dateCell.text.replace("T", "T\u200B").replace(/(\d)([+-]\d\d:?\d\d)$/, "$1\u200B$2")
            Accessible.ignored: true
        }
    }

    component InvoiceRow: Columns {
        id: row
        required property int index
        required property string clave
        required property string numero
        required property string fecha
        required property string totalText
        required property string statusText
        required property bool xmlEnabled
        property FacturasBusquedaFormnotifier formNotifier
        signal viewRequested(bool xml)

        implicitHeight: Math.max(48, cells.height + 12)

        Row {
            id: cells
            x: 40
            anchors.verticalCenter: parent.verticalCenter
            Cell {
                objectName: "factura:" + row.index
                width: row.columnWidth
                anchors.verticalCenter: parent.verticalCenter
                text: row.clave + row.numero
            }
            Cell {
                objectName: "status:" + row.index
                width: row.columnWidth
                anchors.verticalCenter: parent.verticalCenter
                text: row.statusText
            }
            DateCell {
                objectName: "fecha:" + row.index
                width: row.columnWidth
                anchors.verticalCenter: parent.verticalCenter
                text: row.fecha
            }
            Cell {
                objectName: "total:" + row.index
                width: row.columnWidth
                anchors.verticalCenter: parent.verticalCenter
                text: row.totalText
                // An amount is not broken over two lines; a narrow column takes a smaller type.
                wrapMode: Text.NoWrap
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 10
            }
            ToolButton {
                objectName: "viewPdf:" + row.index
                width: row.buttonWidth
                icon.source: "qrc:/assets/icons/visibility.svg"
                Accessible.name: "Ver PDF " + row.clave + row.numero
                ToolTip.visible: hovered
                ToolTip.delay: App.tooltipDelay
                ToolTip.text: "Ver PDF"
                onClicked: row.viewRequested(false)
            }
            ToolButton {
                objectName: "pdf:" + row.index
                width: row.buttonWidth
                icon.source: "qrc:/assets/icons/picture_as_pdf.svg"
                Accessible.name: "Descargar PDF " + row.clave + row.numero
                onClicked: row.formNotifier.downloadPdf(row.fecha, row.clave, row.numero)
            }
            Item {
                width: 20
                height: 1
            }
            ToolButton {
                objectName: "viewXml:" + row.index
                width: row.buttonWidth
                enabled: row.xmlEnabled
                icon.source: "qrc:/assets/icons/visibility.svg"
                Accessible.name: "Ver XML " + row.clave + row.numero
                ToolTip.visible: hovered
                ToolTip.delay: App.tooltipDelay
                ToolTip.text: "Ver XML"
                onClicked: row.viewRequested(true)
            }
            ToolButton {
                objectName: "xml:" + row.index
                width: row.buttonWidth
                enabled: row.xmlEnabled
                icon.source: "qrc:/assets/icons/code.svg"
                Accessible.name: "Descargar XML " + row.clave + row.numero
                onClicked: row.formNotifier.downloadXml(row.fecha, row.clave, row.numero)
            }
        }
    }
}
