import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Tezo

// The keyboard focus, drawn plainly around whatever has it: a control reached by the keyboard
// (button, tile, drop-down, check box), and a text field that draws no frame of its own. The
// outlined form fields ("fieldOutline") mark their focus with their outline, which a ring would
// cross at the label. The style's own mark on a button is a faint change of fill. One ring serves the whole window, dialogs and drawers too: it sits
// above the popups' layer and follows its control as it moves.
// A line of the theme's primary colour between two white ones, so it reads on light and dark alike.
Item {
    id: ring
    // The control whose focus is shown, if any.
    readonly property Item target: ring.pick(ring.Window.activeFocusItem)
    // How far the ring stands out of its control's drawn shape.
    readonly property real outset: 4
    property real radius: 0
    // The control is scrolled out of the view that clips it (the wheel moves a list, not the focus).
    property bool outOfView: false

    parent: Overlay.overlay ? Overlay.overlay.parent : null
    z: Overlay.overlay ? Overlay.overlay.z + 1 : 1000001
    visible: target !== null && !outOfView
    enabled: false

    // Untyped on purpose: compiled ahead of time, the typed casts of this Qt crash on a null.
    function pick(item) {
        if (!item || !item.visible || item.width <= 0 || item.height <= 0)
            return null
        if (item instanceof T.TextField || item instanceof T.TextArea)
            return item.readOnly || item.background ? null : item
        if (!(item instanceof T.Control) || !item.visualFocus)
            return null
        return item.background && item.background.objectName === "fieldOutline" ? null : item
    }

    // The drawn shape: a control's background where it has one (a styled button's is inset).
    function shapeOf(item) {
        const bg = item instanceof T.Control ? item.background : null
        return bg && bg.visible && bg.width > 0 && bg.height > 0 ? bg : item
    }

    function place() {
        const item = ring.target
        if (!item || !ring.parent)
            return
        const shape = ring.shapeOf(item)
        const at = shape.mapToItem(ring.parent, 0, 0)
        ring.x = at.x - ring.outset
        ring.y = at.y - ring.outset
        ring.width = shape.width + 2 * ring.outset
        ring.height = shape.height + 2 * ring.outset
        ring.radius = shape instanceof Rectangle ? shape.radius : 0
        const cx = at.x + shape.width / 2
        const cy = at.y + shape.height / 2
        let hidden = false
        for (let p = shape.parent; p && !hidden; p = p.parent) {
            if (!p.clip)
                continue
            const view = p.mapToItem(ring.parent, 0, 0)
            hidden = cx < view.x || cy < view.y || cx > view.x + p.width || cy > view.y + p.height
        }
        ring.outOfView = hidden
    }

    onTargetChanged: place()
    // Every frame, in case the control moved (a list scrolled, a page slid in).
    Connections {
        target: ring.target ? ring.Window.window : null
        function onAfterAnimating() {
            ring.place()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: ring.radius + ring.outset
        color: "transparent"
        border.width: 1
        border.color: "white"
    }
    Rectangle {
        objectName: "focusRingLine"
        anchors.fill: parent
        anchors.margins: 1
        radius: ring.radius + ring.outset - 1
        color: "transparent"
        border.width: 2
        border.color: App.colors.primary
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 3
        radius: ring.radius + 1
        color: "transparent"
        border.width: 1
        border.color: "white"
    }
}
