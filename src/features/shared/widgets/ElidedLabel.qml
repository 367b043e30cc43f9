import QtQuick
import QtQuick.Controls
import Tezo

// One line cut with "…" where it does not fit; the whole text shows on hover and stays whole
// for screen readers.
Label {
    id: label
    textFormat: Text.PlainText
    elide: Text.ElideRight
    Accessible.name: text
    ToolTip.visible: label.truncated && hover.hovered
    ToolTip.text: label.text
    ToolTip.delay: App.tooltipDelay

    HoverHandler {
        id: hover
    }
}
