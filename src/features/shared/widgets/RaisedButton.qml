import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A raised button for long lists and grids: Material's look, with its shadow drawn by
// RaisedShadow instead of offscreen layers.
Button {
    id: control

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: control.Material.buttonHeight
        radius: 2
        color: !control.enabled ? control.Material.buttonDisabledColor
             : control.highlighted ? control.Material.highlightedButtonColor : control.Material.buttonColor

        RaisedShadow {
            visible: control.enabled
        }

        // Pressed, hovered or focused: the style's ripple colour as a tint over the button.
        Rectangle {
            anchors.fill: parent
            radius: 2
            visible: control.enabled && (control.down || control.visualFocus || control.hovered)
            color: control.Material.rippleColor
        }
    }
}
