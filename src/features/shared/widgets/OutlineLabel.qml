import QtQuick
import QtQuick.Controls

// A field's label on the top of its outline, as an outlined field of the theme draws it: the
// fill behind the text opens a gap in the line.
Rectangle {
    id: root
    property alias text: caption.text
    property alias textColor: caption.color
    visible: text !== ""
    x: 8
    y: -height / 2
    width: caption.implicitWidth + 8
    height: caption.implicitHeight

    Label {
        id: caption
        objectName: "outlineLabel"
        x: 4
        textFormat: Text.PlainText
        font.pixelSize: 12
    }
}
