import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tezo

// A text file read in the viewer: an invoice's XML, up to the viewer's 8 MiB.
//
// One text area lays out the whole text before its first frame, on the window's thread: measured,
// 0.2 s for 300 KB, 0.7 s for 1 MB, 12.6 s for 8 MB, and invoices are often written on one line.
// So the text is a list of rows, one per line, a long line cut into pieces of at most a couple
// of thousand characters (TextLines finds them, a slice per turn of the event loop), and the
// list makes only the rows in view: the first frame took about 30 ms for 8 MB as for 8 KB. One
// way for every size, so what a person sees and can do does not change with the size.
//
// Each row is a read-only text that draws its part of one selection over the whole text, held
// by TextLines; the mouse and the keys move its ends, and copying takes the text itself.
Rectangle {
    id: document
    property alias text: lines.text
    property string fileName
    property int fontSize: 14
    readonly property int padding: 24
    // The row of the cursor (reading the count follows the rows as they are found).
    readonly property int cursorRow: list.count >= 0 ? lines.rowAt(lines.cursor) : -1
    // Where on screen Up, Down and the page keys keep the cursor; -1 until they begin.
    property real column: -1
    signal backRequested()
    // The first rows are laid out (or there is nothing to lay out).
    signal shown()

    color: "white"

    TextLines {
        id: lines
    }

    // The size changes and the row at the top stays there.
    function zoomTo(size) {
        const top = list.indexAt(0, list.contentY + document.padding)
        document.fontSize = Math.max(8, Math.min(48, size))
        if (top >= 0)
            list.positionViewAtIndex(top, ListView.Beginning)
    }

    // The place at a point of the list's content.
    function placeAt(x, y) {
        if (list.count === 0)
            return 0
        let index = list.indexAt(x, y)
        if (index < 0)
            index = list.indexAt(x, Math.max(list.originY, Math.min(list.originY + list.contentHeight - 1, y)))
        if (index < 0)
            return y < list.contentY + list.height / 2 ? 0 : lines.length
        // Untyped: Qt 6.4 casts a delegate to its inline component's type as null.
        const row = list.itemAtIndex(index)
        if (!row)
            return 0
        return row.start + row.positionAt(x - row.x, y - row.y)
    }

    // The cursor's row made and the cursor scrolled into view; that row, or null.
    function showCursor() {
        const index = document.cursorRow
        if (index < 0)
            return null
        let row = list.itemAtIndex(index)
        if (!row) {
            list.positionViewAtIndex(index, ListView.Contain)
            row = list.itemAtIndex(index)
        }
        if (!row)
            return null
        const top = row.y + row.cursorRectangle.y
        const bottom = top + row.cursorRectangle.height
        if (top < list.contentY)
            list.contentY = Math.max(list.originY - list.topMargin, top - document.padding)
        else if (bottom > list.contentY + list.height)
            list.contentY = bottom + document.padding - list.height
        list.forceLayout()
        return row
    }

    // One line up or down on screen, at the column the moves began from.
    function moveLine(count, extend) {
        const row = document.showCursor()
        if (!row)
            return
        const caret = row.cursorRectangle
        if (document.column < 0)
            document.column = row.x + caret.x
        const y = row.y + caret.y + caret.height / 2 + count * caret.height
        lines.moveCursor(document.placeAt(document.column, y), extend)
    }
    function movePage(pages, extend) {
        const row = document.showCursor()
        if (!row)
            return
        const caret = row.cursorRectangle
        if (document.column < 0)
            document.column = row.x + caret.x
        const y = row.y + caret.y + caret.height / 2
        const highest = list.originY - list.topMargin
        const lowest = Math.max(highest, list.originY + list.contentHeight + list.bottomMargin - list.height)
        const moved = Math.max(highest, Math.min(lowest, list.contentY + pages * list.height)) - list.contentY
        list.contentY += moved
        list.forceLayout()
        lines.moveCursor(document.placeAt(document.column, y + (moved !== 0 ? moved : pages * list.height)), extend)
    }
    function moveInLine(toEnd, extend) {
        const row = document.showCursor()
        if (!row)
            return
        const caret = row.cursorRectangle
        const x = toEnd ? row.width : 0
        lines.moveCursor(row.start + row.positionAt(x, caret.y + caret.height / 2), extend)
    }

    Shortcut { sequences: ["Ctrl++", "Ctrl+="]; onActivated: document.zoomTo(document.fontSize + 2) }
    Shortcut { sequence: "Ctrl+-"; onActivated: document.zoomTo(document.fontSize - 2) }
    Shortcut { sequence: "Ctrl+0"; onActivated: document.zoomTo(14) }

    ListView {
        id: list
        objectName: "documentText"
        anchors.fill: parent
        clip: true
        focus: true
        activeFocusOnTab: true
        model: lines
        topMargin: document.padding
        bottomMargin: document.padding
        currentIndex: -1
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        // Dragging selects; the wheel, the keys and the scroll bar scroll.
        flickableDirection: Flickable.VerticalFlick
        cacheBuffer: Math.max(0, height / 2)
        ScrollBar.vertical: ScrollBar {
            id: bar
        }
        Accessible.role: Accessible.Document
        Accessible.name: document.fileName

        Component.onCompleted: {
            list.forceActiveFocus()
            if (lines.length === 0)
                document.shown()
        }

        Keys.onEscapePressed: document.backRequested()
        Keys.onPressed: event => {
            const extend = (event.modifiers & Qt.ShiftModifier) !== 0
            const control = (event.modifiers & Qt.ControlModifier) !== 0
            const key = event.key
            // Up, Down and the page keys keep to the column where they began.
            let column = false
            if (event.matches(StandardKey.Copy)) {
                lines.copySelection()
                return
            } else if (event.matches(StandardKey.SelectAll)) {
                lines.selectAll()
                return
            } else if (key === Qt.Key_Left || key === Qt.Key_Right) {
                const back = key === Qt.Key_Left
                // An arrow without Shift lets a selection go at its end.
                if (!extend && lines.selectionStart !== lines.selectionEnd)
                    lines.moveCursor(back ? lines.selectionStart : lines.selectionEnd, false)
                else
                    lines.moveCursor(back ? lines.previousPlace(lines.cursor) : lines.nextPlace(lines.cursor), extend)
            } else if (key === Qt.Key_Up || key === Qt.Key_Down) {
                document.moveLine(key === Qt.Key_Up ? -1 : 1, extend)
                column = true
            } else if (key === Qt.Key_PageUp || key === Qt.Key_PageDown) {
                document.movePage(key === Qt.Key_PageUp ? -1 : 1, extend)
                column = true
            } else if ((key === Qt.Key_Home || key === Qt.Key_End) && control) {
                lines.moveCursor(key === Qt.Key_Home ? 0 : lines.length, extend)
            } else if (key === Qt.Key_Home || key === Qt.Key_End) {
                document.moveInLine(key === Qt.Key_End, extend)
            } else {
                event.accepted = false
                return
            }
            if (!column)
                document.column = -1
            document.showCursor()
        }

        delegate: TextRow {
            textLines: lines // qmllint disable unqualified
            hasCursor: document.cursorRow === index // qmllint disable unqualified
            showsCursor: list.activeFocus // qmllint disable unqualified
            width: list.width // qmllint disable unqualified
            leftPadding: document.padding // qmllint disable unqualified
            rightPadding: document.padding // qmllint disable unqualified
            font.pixelSize: document.fontSize // qmllint disable unqualified
            Component.onCompleted: if (index === 0) document.shown() // qmllint disable unqualified
        }
    }

    // Pressing places the cursor, Shift+press and dragging move the selection's end, a double
    // press takes a word; past the top or the foot of the view, the text scrolls.
    MouseArea {
        id: mouse
        anchors.fill: list
        anchors.rightMargin: bar.width
        cursorShape: Qt.IBeamCursor
        preventStealing: true
        property real lastX
        property real lastY

        function follow() {
            const at = mouse.mapToItem(list.contentItem, mouse.lastX, mouse.lastY)
            lines.moveCursor(document.placeAt(at.x, at.y), true)
        }
        onPressed: event => {
            list.forceActiveFocus(Qt.MouseFocusReason)
            document.column = -1
            lastX = event.x
            lastY = event.y
            const at = mouse.mapToItem(list.contentItem, event.x, event.y)
            lines.moveCursor(document.placeAt(at.x, at.y), (event.modifiers & Qt.ShiftModifier) !== 0)
        }
        onPositionChanged: event => {
            lastX = event.x
            lastY = event.y
            follow()
        }
        onDoubleClicked: event => {
            const at = mouse.mapToItem(list.contentItem, event.x, event.y)
            lines.selectWord(document.placeAt(at.x, at.y))
        }
        Timer {
            // The rate at which a drag past the view's edge scrolls, not a wait.
            interval: 30
            repeat: true
            running: mouse.pressed && (mouse.lastY < 0 || mouse.lastY > mouse.height)
            onTriggered: {
                const step = mouse.lastY < 0 ? mouse.lastY : mouse.lastY - mouse.height
                const highest = list.originY - list.topMargin
                const lowest = Math.max(highest, list.originY + list.contentHeight + list.bottomMargin - list.height)
                list.contentY = Math.max(highest, Math.min(lowest, list.contentY + step))
                list.forceLayout()
                mouse.follow()
            }
        }
    }

    // One row: its part of the text and of the selection, and the cursor when it is there.
    component TextRow: TextEdit {
        id: row
        required property int index
        required property string piece
        required property int start
        property TextLines textLines
        property bool hasCursor
        property bool showsCursor

        objectName: "textRow:" + index
        text: row.piece
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: false
        activeFocusOnPress: false
        persistentSelection: true
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        font.family: "monospace"
        color: Material.foreground
        selectionColor: Material.accentColor
        selectedTextColor: Material.primaryHighlightedTextColor
        Accessible.role: Accessible.StaticText
        Accessible.name: row.piece

        // Both ends at once, from the one selection: a row that showed one end moved before the
        // other would select backwards for a moment. (Selecting also emits textChanged, so that
        // signal must not select.)
        function showSelection() {
            const anchor = Math.max(0, Math.min(row.piece.length, row.textLines.anchor - row.start))
            const cursor = Math.max(0, Math.min(row.piece.length, row.textLines.cursor - row.start))
            if (anchor !== cursor) {
                row.select(anchor, cursor)
            } else {
                row.deselect()
                row.cursorPosition = cursor
            }
        }
        Connections {
            target: row.textLines
            function onSelectionChanged() {
                row.showSelection()
            }
        }
        Component.onCompleted: showSelection()

        Rectangle {
            objectName: "textCursor"
            visible: row.hasCursor && row.showsCursor
            x: row.cursorRectangle.x
            y: row.cursorRectangle.y
            width: 2
            height: row.cursorRectangle.height
            color: Material.foreground
        }
    }
}
