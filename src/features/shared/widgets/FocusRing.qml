import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Tezo

// The keyboard focus, drawn plainly around whatever has it: a control reached by the keyboard
// (button, tile, drop-down, check box), and a text field that draws no frame of its own (the
// outlined fields mark their focus with their outline). The style's own mark on a button is a
// faint change of fill. One ring serves the whole window, dialogs and drawers too: it sits
// above the popups' layer and follows its control as it moves.
// A line of the theme's primary colour between two white ones, so it reads on light and dark alike.
Item {
    id: ring
    // The control whose focus is shown, if any.
    readonly property Item target: {
        const item = ring.Window.activeFocusItem
        if (!item || !item.visible || item.width <= 0 || item.height <= 0)
            return null
        const field = item as T.TextField
        if (field)
            return field.readOnly || field.background ? null : field
        const area = item as T.TextArea
        if (area)
            return area.readOnly || area.background ? null : area
        const control = item as T.Control
        return control && control.visualFocus ? control : null
    }
    // How far the ring stands out of its control's drawn shape.
    readonly property real outset: 4
    property real radius: 0

    parent: Overlay.overlay ? Overlay.overlay.parent : null
    z: Overlay.overlay ? Overlay.overlay.z + 1 : 1000001
    visible: target !== null
    enabled: false

    // The drawn shape: a control's background where it has one (a styled button's is inset).
    function shapeOf(item: Item): Item {
        const control = item as T.Control
        if (control && control.background && control.background.visible && control.background.width > 0
                && control.background.height > 0)
            return control.background
        return item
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
        const rounded = shape as Rectangle
        ring.radius = rounded ? rounded.radius : 0
    }

    onTargetChanged: place()
    // Every frame, in case the control moved (a list scrolled, a page slid in).
    Connections {
        target: ring.visible ? ring.Window.window : null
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
