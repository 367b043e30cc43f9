import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tezo

// An outlined, dense, white text field with an optional label, hint, error text and icon.
Column {
    id: root
    property string label: ""
    property string hint: ""
    property string errorMessage: ""
    property bool obscureText: false
    property url suffixIcon: ""
    readonly property bool hasSuffixIcon: String(suffixIcon) !== ""
    property alias text: input.text
    property alias input: input
    enabled: true
    spacing: 4
    // Room above the box for the label that sits on its outline.
    topPadding: root.label !== "" ? 8 : 0

    signal changed(string text)
    signal fieldSubmitted(string text)

    TextField {
        id: input
        objectName: root.objectName + "Input"
        width: root.width
        echoMode: root.obscureText ? TextInput.Password : TextInput.Normal
        placeholderText: root.hint
        leftPadding: 12
        rightPadding: root.hasSuffixIcon ? 40 : 12
        topPadding: 10
        bottomPadding: 10
        selectByMouse: true
        Accessible.name: root.label !== "" ? root.label : root.hint
        // The outline marks the focus (the window's focus ring leaves fields with an outline alone).
        background: Rectangle {
            objectName: "fieldOutline"
            implicitHeight: 42
            radius: 10
            color: "white"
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
                color: "white"
                textColor: root.errorMessage !== "" ? "#C62828" : (input.activeFocus ? App.colors.primary : App.colors.onSurfaceVariant)
            }
        }
        onTextEdited: root.changed(text)
        onAccepted: root.fieldSubmitted(text)

        TintedIcon {
            visible: root.hasSuffixIcon
            source: root.suffixIcon
            size: 20
            color: App.colors.onSurfaceVariant
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
        }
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
