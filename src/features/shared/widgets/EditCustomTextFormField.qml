import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tezo

// An outlined, dense field that starts from a given text; it can be shown read-only.
Column {
    id: root
    required property string label
    property string errorMessage: ""
    property bool obscureText: false
    property string initialValue: ""
    property alias text: input.text
    spacing: 4
    // Room above the box for the label that sits on its outline.
    topPadding: 8

    signal changed(string text)

    TextField {
        id: input
        objectName: root.objectName + "Input"
        width: root.width
        enabled: root.enabled
        // A field that only shows its text says so to screen readers too.
        readOnly: !root.enabled
        text: root.initialValue
        echoMode: root.obscureText ? TextInput.Password : TextInput.Normal
        leftPadding: 12
        rightPadding: 12
        topPadding: 10
        bottomPadding: 10
        selectByMouse: true
        Accessible.name: root.label
        // The outline marks the focus (the window's focus ring leaves fields with an outline alone).
        background: Rectangle {
            objectName: "fieldOutline"
            implicitHeight: 42
            radius: 10
            color: "transparent"
            border.width: input.activeFocus || root.errorMessage !== "" ? 2 : 1
            border.color: root.errorMessage !== "" ? "#C62828" : (input.activeFocus ? App.colors.primary : App.colors.outline)

            // In the error's red the outline cannot show the focus; a line of its own inside it does.
            Rectangle {
                anchors.fill: parent
                anchors.margins: 3
                radius: 7
                color: "transparent"
                border.width: 2
                border.color: App.colors.primary
                visible: input.activeFocus && root.errorMessage !== ""
            }

            OutlineLabel {
                text: root.label
                color: App.colors.surface
                textColor: root.errorMessage !== "" ? "#C62828" : (input.activeFocus ? App.colors.primary : App.colors.onSurfaceVariant)
            }
        }
        onTextEdited: root.changed(text)
    }

    // The error's line is kept while there is no error, so the fields below stay where they are.
    Item {
        width: root.width
        height: Math.max(error.implicitHeight, oneLine.implicitHeight)

        Label {
            id: oneLine
            visible: false
            text: " "
            font: error.font
        }
        Label {
            id: error
            objectName: root.objectName + "Error"
            width: parent.width
            visible: root.errorMessage !== ""
            text: root.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#C62828"
            font.pixelSize: 12
            leftPadding: 12
        }
    }
}
