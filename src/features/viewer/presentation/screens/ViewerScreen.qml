import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tezo

// One document inside the client: a PDF with its pages, search and zoom; a picture at full
// size; an invoice's XML as text. The page that opened it stays beneath, as it was.
AppPage {
    id: screen
    objectName: "viewerScreen"
    title: doc.fileName

    ViewerProviderRef {
        id: viewer
    }
    // Kept apart from the handle so the closing below still reaches the holder.
    property ViewerNotifier holder: viewer.notifier
    readonly property viewerState doc: holder ? holder.state : emptyState
    property viewerState emptyState
    readonly property bool hasFile: doc.kind === "pdf" || doc.kind === "picture" || doc.kind === "text" || doc.kind === "unreadable"

    // True once the first page of a PDF, or the picture, has been drawn (benchmarks wait for it).
    property bool firstPageDrawn: false

    function back() {
        App.router.pop()
    }

    Component.onDestruction: {
        if (screen.holder)
            screen.holder.close()
    }

    HolderSnackbar {
        holder: viewer.notifier
        monitor: viewer.notifier?.transfer ?? null
    }

    Connections {
        target: screen.holder
        function onStateChanged() {
            // A stop asked for while the document arrived: back where the person came from.
            if (screen.doc.kind === "cancelled")
                screen.back()
        }
    }

    actions: [
        ToolButton {
            objectName: "saveButton"
            text: "Guardar"
            font.capitalization: Font.MixedCase
            icon.source: "qrc:/assets/icons/download.svg"
            enabled: screen.hasFile
            Accessible.name: "Guardar " + screen.doc.fileName
            onClicked: screen.holder.save()
        }
    ]

    Shortcut {
        sequence: "Escape"
        enabled: !transferBar.shown
        onActivated: screen.back()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            focus: true
            sourceComponent: {
                switch (screen.doc.kind) {
                case "pdf": return pdfView
                case "picture": return pictureView
                case "text": return textView
                case "unreadable": return unreadableView
                case "failed": return failedView
                default: return screen.doc.isLoading ? loadingView : null
                }
            }
        }

        TransferBar {
            id: transferBar
            Layout.fillWidth: true
            monitor: screen.holder ? screen.holder.transfer : null
        }
    }

    Component {
        id: loadingView
        Item {
            BusyIndicator {
                objectName: "viewerLoading"
                anchors.centerIn: parent
                running: true
                Accessible.name: "Cargando " + screen.doc.fileName // qmllint disable unqualified
            }
        }
    }

    Component {
        id: unreadableView
        Notice {
            objectName: "unreadableNotice"
            text: "No se pudo abrir el documento"
            action: "Guardar"
            actionName: "Guardar " + screen.doc.fileName // qmllint disable unqualified
            onTriggered: screen.holder.save() // qmllint disable unqualified
        }
    }

    Component {
        id: failedView
        Notice {
            objectName: "failedNotice"
            text: "No se pudo descargar el documento"
            action: "Reintentar"
            actionName: "Reintentar " + screen.doc.fileName // qmllint disable unqualified
            onTriggered: screen.holder.retry() // qmllint disable unqualified
        }
    }

    Component {
        id: pdfView
        PdfView {
            source: screen.doc.source // qmllint disable unqualified
            fileName: screen.doc.fileName // qmllint disable unqualified
        }
    }

    Component {
        id: pictureView
        Picture {
            source: screen.doc.source // qmllint disable unqualified
            fileName: screen.doc.fileName // qmllint disable unqualified
        }
    }

    Component {
        id: textView
        TextDocument {
            objectName: "textDocument"
            text: screen.doc.text // qmllint disable unqualified
            fileName: screen.doc.fileName // qmllint disable unqualified
            onBackRequested: screen.back() // qmllint disable unqualified
            onShown: screen.firstPageDrawn = true // qmllint disable unqualified
        }
    }

    // A centred message with one way on.
    component Notice: Item {
        id: notice
        property string text
        property string action
        property string actionName
        signal triggered()
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 16
            Label {
                objectName: "noticeText"
                Layout.alignment: Qt.AlignHCenter
                text: notice.text
                textFormat: Text.PlainText
                font.pixelSize: 18
                Accessible.role: Accessible.AlertMessage
                Accessible.name: notice.text
            }
            RaisedButton {
                objectName: "noticeAction"
                Layout.alignment: Qt.AlignHCenter
                text: notice.action
                font.capitalization: Font.MixedCase
                Accessible.name: notice.actionName
                focus: true
                onClicked: notice.triggered()
                Component.onCompleted: forceActiveFocus()
            }
        }
    }

    // The tool row over a document: its buttons in the order they are read.
    component ToolRow: Pane {
        default property alias tools: row.data
        Layout.fillWidth: true
        padding: 4
        Material.background: App.colors.surfaceVariant
        Material.elevation: 1
        RowLayout {
            id: row
            anchors.fill: parent
            spacing: 4
        }
    }

    component Tool: ToolButton {
        property string name
        Accessible.name: name
        ToolTip.visible: hovered
        ToolTip.delay: App.tooltipDelay
        ToolTip.text: name
    }

    component PdfView: ColumnLayout {
        id: pdf
        property url source
        property string fileName
        readonly property int pageCount: pages.pageCount
        // The page at the top third of the view.
        readonly property int currentPage: {
            const y = list.contentY + list.height / 3
            const at = list.indexAt(list.contentWidth / 2, y)
            // Between two pages: the one below.
            return at >= 0 ? at : Math.max(0, list.indexAt(list.contentWidth / 2, y + pdf.gap))
        }
        property real zoom: 1
        property bool fitted: true
        // The current place is kept in view while the pages around it are still being laid out
        // (their places settle as they are made); the person's own scrolling ends that.
        property bool followingPlace: false
        // The largest page is drawn with at most about 40 million pixels, however large it says it is.
        readonly property real maxZoom: Math.min(10, Math.sqrt(40e6 / Math.max(1, pages.largestPage.width * pages.largestPage.height)))
        readonly property real minZoom: Math.min(0.1, pdf.maxZoom)
        readonly property real gap: 12
        spacing: 0

        function fitScale() {
            const page = pages.pageSize(0)
            const scale = page.width > 0 ? (list.width - 2 * pdf.gap) / page.width : 1
            return Math.max(pdf.minZoom, Math.min(pdf.maxZoom, scale))
        }
        function fitWidth() {
            pdf.fitted = true
            pdf.zoom = pdf.fitScale()
        }
        function zoomBy(factor) {
            const page = pdf.currentPage
            pdf.fitted = false
            pdf.zoom = Math.max(pdf.minZoom, Math.min(pdf.maxZoom, pdf.zoom * factor))
            pdf.goTo(page)
        }
        // The person's own move to a page.
        function goTo(page) {
            pdf.followingPlace = false
            pdf.positionAt(page)
        }
        function positionAt(page) {
            list.positionViewAtIndex(Math.max(0, Math.min(pages.pageCount - 1, page)), ListView.Beginning)
        }
        // The current place in view, however far into its page it lies; a place in view stays put.
        function showCurrentResult() {
            const page = pages.currentResultPage
            if (page < 0)
                return
            let item = list.itemAtIndex(page)
            if (!item) {
                pdf.positionAt(page)
                item = list.itemAtIndex(page)
            }
            if (!item)
                return
            const place = pages.currentResultRect
            const left = item.x + (item.width - pages.pageSize(page).width * pdf.zoom) / 2 + place.x * pdf.zoom
            const top = item.y + place.y * pdf.zoom
            if (top < list.contentY || top + place.height * pdf.zoom > list.contentY + list.height) {
                const highest = list.originY - list.topMargin
                const lowest = list.originY + list.contentHeight + list.bottomMargin - list.height
                list.contentY = Math.max(highest, Math.min(lowest, top - list.height / 3))
            }
            if (left < list.contentX || left + place.width * pdf.zoom > list.contentX + list.width)
                list.contentX = Math.max(0, Math.min(list.contentWidth - list.width, left - list.width / 3))
        }

        PdfPages {
            id: pages
            source: pdf.source
            // Sizes that arrive after the view was laid out fit it as they would have at first.
            onLoaded: if (pdf.fitted) pdf.fitWidth()
            onCurrentResultChanged: {
                pdf.followingPlace = true
                pdf.showCurrentResult()
            }
        }

        Shortcut { sequence: "PgDown"; onActivated: pdf.goTo(pdf.currentPage + 1) }
        Shortcut { sequence: "PgUp"; onActivated: pdf.goTo(pdf.currentPage - 1) }
        Shortcut { sequence: "Home"; enabled: !search.activeFocus; onActivated: pdf.goTo(0) }
        Shortcut { sequence: "End"; enabled: !search.activeFocus; onActivated: pdf.goTo(pages.pageCount - 1) }
        Shortcut { sequences: ["Ctrl++", "Ctrl+="]; onActivated: pdf.zoomBy(1.25) }
        Shortcut { sequence: "Ctrl+-"; onActivated: pdf.zoomBy(0.8) }
        Shortcut { sequence: "Ctrl+0"; onActivated: pdf.fitWidth() }
        Shortcut { sequence: "Ctrl+F"; onActivated: search.forceActiveFocus(Qt.ShortcutFocusReason) }
        Shortcut {
            sequence: "Ctrl+C"
            enabled: !search.activeFocus && pages.hasSelection
            onActivated: pages.copySelection()
        }

        ToolRow {
            Tool {
                objectName: "previousPage"
                name: "Página anterior"
                icon.source: "qrc:/assets/icons/expand_less.svg"
                enabled: pdf.currentPage > 0
                onClicked: pdf.goTo(pdf.currentPage - 1)
            }
            Tool {
                objectName: "nextPage"
                name: "Página siguiente"
                icon.source: "qrc:/assets/icons/expand_more.svg"
                enabled: pdf.currentPage < pages.pageCount - 1
                onClicked: pdf.goTo(pdf.currentPage + 1)
            }
            Label {
                objectName: "pageLabel"
                text: "Página " + (pdf.currentPage + 1) + " de " + pages.pageCount
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { Layout.preferredWidth: 16 }
            Tool {
                objectName: "zoomOut"
                name: "Alejar"
                icon.source: "qrc:/assets/icons/zoom_out.svg"
                enabled: pdf.zoom > pdf.minZoom
                onClicked: pdf.zoomBy(0.8)
            }
            Label {
                objectName: "zoomLabel"
                text: Math.round(pdf.zoom * 100) + " %"
                Accessible.role: Accessible.StaticText
                Accessible.name: "Zoom " + text
            }
            Tool {
                objectName: "zoomIn"
                name: "Acercar"
                icon.source: "qrc:/assets/icons/zoom_in.svg"
                enabled: pdf.zoom < pdf.maxZoom
                onClicked: pdf.zoomBy(1.25)
            }
            Tool {
                objectName: "fitWidth"
                name: "Ajustar al ancho"
                icon.source: "qrc:/assets/icons/fit_width.svg"
                checkable: true
                checked: pdf.fitted
                onClicked: pdf.fitWidth()
            }
            Item { Layout.fillWidth: true }
            TextField {
                id: search
                objectName: "documentSearch"
                Layout.preferredWidth: 240
                placeholderText: "Buscar en el documento"
                selectByMouse: true
                Accessible.name: "Buscar en el documento"
                onTextEdited: pages.searchString = text
                onAccepted: pages.searchForward()
                Keys.onPressed: event => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & Qt.ShiftModifier)) {
                        pages.searchBack()
                        event.accepted = true
                    }
                }
            }
            Label {
                objectName: "searchResults"
                visible: search.text !== ""
                text: pages.resultCount === 0 ? (pages.searching ? "Buscando…" : "Sin resultados")
                      : (pages.currentResult < 0 ? pages.resultCount + " resultados"
                                                 : (pages.currentResult + 1) + " de " + pages.resultCount)
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Tool {
                objectName: "previousResult"
                name: "Resultado anterior"
                icon.source: "qrc:/assets/icons/expand_less.svg"
                enabled: pages.resultCount > 0
                onClicked: pages.searchBack()
            }
            Tool {
                objectName: "nextResult"
                name: "Resultado siguiente"
                icon.source: "qrc:/assets/icons/expand_more.svg"
                enabled: pages.resultCount > 0
                onClicked: pages.searchForward()
            }
        }

        ListView {
            id: list
            objectName: "pdfView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            activeFocusOnTab: true
            // The document takes the focus, not one of its pages: the reader hears its name and
            // page, and the arrows scroll.
            currentIndex: -1
            keyNavigationEnabled: false
            Keys.onUpPressed: {
                pdf.followingPlace = false
                list.contentY = Math.max(list.originY - list.topMargin, list.contentY - 48)
            }
            Keys.onDownPressed: {
                pdf.followingPlace = false
                list.contentY = Math.min(list.originY + list.contentHeight + list.bottomMargin - list.height, list.contentY + 48)
            }
            model: pages.pageCount
            spacing: pdf.gap
            topMargin: pdf.gap
            bottomMargin: pdf.gap
            // Pages wider than the view scroll sideways.
            contentWidth: Math.max(width, pages.largestPage.width * pdf.zoom + 2 * pdf.gap)
            flickableDirection: Flickable.AutoFlickIfNeeded
            boundsBehavior: Flickable.StopAtBounds
            // Half a screen of pages is drawn ahead, no more: a catalogue stays light.
            cacheBuffer: Math.max(0, height / 2)
            reuseItems: false
            ScrollBar.vertical: ScrollBar {}
            ScrollBar.horizontal: ScrollBar {}
            Accessible.role: Accessible.Document
            Accessible.name: pdf.fileName + ", página " + (pdf.currentPage + 1) + " de " + pages.pageCount
            onWidthChanged: if (pdf.fitted) pdf.fitWidth()
            onContentHeightChanged: if (pdf.followingPlace) pdf.showCurrentResult()
            onOriginYChanged: if (pdf.followingPlace) pdf.showCurrentResult()
            onMovementStarted: pdf.followingPlace = false
            Component.onCompleted: {
                pdf.fitWidth()
                list.forceActiveFocus()
            }
            delegate: PageItem {
                pdfPages: pages // qmllint disable unqualified
                zoom: pdf.zoom // qmllint disable unqualified
                width: list.contentWidth // qmllint disable unqualified
                onPageDrawn: if (index === 0) screen.firstPageDrawn = true // qmllint disable unqualified
            }
        }
    }

    // One page: drawn at the zoom, with the search's places and the selection over it.
    component PageItem: Item {
        id: pageItem
        required property int index
        property PdfPages pdfPages
        property real zoom: 1
        property bool drawn: false
        signal pageDrawn()
        readonly property size points: pdfPages ? pdfPages.pageSize(index) : Qt.size(0, 0)
        objectName: "page:" + index
        height: points.height * zoom

        Rectangle {
            id: sheet
            anchors.horizontalCenter: parent.horizontalCenter
            width: pageItem.points.width * pageItem.zoom
            height: pageItem.height
            color: "white"
            border.color: App.colors.outlineVariant
            Image {
                id: picture
                objectName: "pageImage"
                anchors.fill: parent
                source: pageItem.pdfPages.pageSource + "/" + pageItem.index
                sourceSize: Qt.size(Math.ceil(sheet.width), Math.ceil(sheet.height)) // qmllint disable type
                asynchronous: true
                cache: false
                smooth: true
                onStatusChanged: {
                    pageItem.drawn = status === Image.Ready
                    if (pageItem.drawn)
                        pageItem.pageDrawn()
                }
            }
            // The worker hung or crashed on this page: the rest of the document goes on.
            Label {
                objectName: "pageNotDrawn"
                // Near the page's top, where the view opens it, on a page taller than the view.
                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.min((parent.height - height) / 2, 96)
                width: parent.width - 24
                visible: picture.status === Image.Error
                text: "No se pudo dibujar la página"
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "#5f6368"
                font.pixelSize: 16
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            PdfHighlights {
                objectName: "highlights"
                anchors.fill: parent
                pages: pageItem.pdfPages
                page: pageItem.index
                zoom: pageItem.zoom
            }
            Repeater {
                model: pageItem.pdfPages.revision >= 0 ? pageItem.pdfPages.selectionRects(pageItem.index) : []
                Rectangle {
                    required property rect modelData
                    x: modelData.x * pageItem.zoom // qmllint disable unqualified
                    y: modelData.y * pageItem.zoom // qmllint disable unqualified
                    width: modelData.width * pageItem.zoom // qmllint disable unqualified
                    height: modelData.height * pageItem.zoom // qmllint disable unqualified
                    color: "#553f51b5"
                }
            }
            // Dragging over the text selects it; a new press lets it go. The view scrolls by
            // wheel, keys and scroll bar meanwhile.
            MouseArea {
                anchors.fill: parent
                preventStealing: true
                cursorShape: Qt.IBeamCursor
                property point start
                onPressed: mouse => {
                    start = Qt.point(mouse.x, mouse.y)
                    pageItem.pdfPages.clearSelection()
                }
                onPositionChanged: mouse => {
                    const z = pageItem.zoom
                    pageItem.pdfPages.select(pageItem.index, Qt.point(start.x / z, start.y / z), Qt.point(mouse.x / z, mouse.y / z))
                }
            }
        }
    }

    component Picture: ColumnLayout {
        id: picture
        property alias source: image.source
        property string fileName
        property bool fitted: true
        property real zoom: 1
        readonly property real fitZoom: image.implicitWidth > 0
            ? Math.min(1, flick.width / image.implicitWidth, flick.height / image.implicitHeight) : 1
        readonly property real shownZoom: fitted ? fitZoom : zoom
        spacing: 0

        function zoomBy(factor) {
            picture.zoom = Math.max(0.05, Math.min(8, picture.shownZoom * factor))
            picture.fitted = false
        }

        Shortcut { sequences: ["Ctrl++", "Ctrl+="]; onActivated: picture.zoomBy(1.25) }
        Shortcut { sequence: "Ctrl+-"; onActivated: picture.zoomBy(0.8) }
        Shortcut { sequence: "Ctrl+0"; onActivated: picture.fitted = true }
        Shortcut { sequence: "PgDown"; onActivated: flick.scrollBy(flick.height) }
        Shortcut { sequence: "PgUp"; onActivated: flick.scrollBy(-flick.height) }
        Shortcut { sequence: "Home"; onActivated: flick.contentY = 0 }
        Shortcut { sequence: "End"; onActivated: flick.scrollBy(flick.contentHeight) }

        ToolRow {
            Tool {
                objectName: "zoomOut"
                name: "Alejar"
                icon.source: "qrc:/assets/icons/zoom_out.svg"
                onClicked: picture.zoomBy(0.8)
            }
            Label {
                objectName: "zoomLabel"
                text: Math.round(picture.shownZoom * 100) + " %"
                Accessible.role: Accessible.StaticText
                Accessible.name: "Zoom " + text
            }
            Tool {
                objectName: "zoomIn"
                name: "Acercar"
                icon.source: "qrc:/assets/icons/zoom_in.svg"
                onClicked: picture.zoomBy(1.25)
            }
            Tool {
                objectName: "fitPicture"
                name: "Ajustar a la ventana"
                icon.source: "qrc:/assets/icons/fit_width.svg"
                checkable: true
                checked: picture.fitted
                onClicked: picture.fitted = true
            }
            Tool {
                objectName: "actualSize"
                name: "Tamaño real"
                text: "100 %"
                onClicked: {
                    picture.zoom = 1
                    picture.fitted = false
                }
            }
            Item { Layout.fillWidth: true }
        }

        Flickable {
            id: flick
            objectName: "pictureView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: Math.max(width, image.width)
            contentHeight: Math.max(height, image.height)
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            ScrollBar.horizontal: ScrollBar {}
            Accessible.role: Accessible.Graphic
            Accessible.name: picture.fileName

            function scrollBy(dy) {
                contentY = Math.max(0, Math.min(contentHeight - height, contentY + dy))
            }

            Image {
                id: image
                objectName: "pictureImage"
                anchors.centerIn: parent
                width: implicitWidth * picture.shownZoom
                height: implicitHeight * picture.shownZoom
                asynchronous: true
                cache: false
                onStatusChanged: if (status === Image.Ready) screen.firstPageDrawn = true // qmllint disable unqualified
                smooth: true
                mipmap: true
            }
            Label {
                objectName: "noticeText"
                anchors.centerIn: parent
                visible: image.status === Image.Error
                text: "No se pudo abrir el documento"
                textFormat: Text.PlainText
                font.pixelSize: 18
            }
        }
    }
}
