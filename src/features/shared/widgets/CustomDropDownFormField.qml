import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tezo

// A drop-down over (caption, value) items; it reports the value the user picks.
Column {
    id: root
    property string label: ""
    property var value: undefined
    property string hint: ""
    property string errorMessage: ""
    // [{ text: caption, value: value }, …]
    property var items: []
    // What screen readers call the field; a field without label or hint needs one given.
    property string accessibleName: label !== "" ? label : hint
    spacing: 4
    // Room above the box for the label that sits on its outline.
    topPadding: root.label !== "" ? 8 : 0

    signal changed(string value)

    function indexOfValue(v) {
        if (v === undefined || v === null)
            return -1
        for (let i = 0; i < items.length; ++i)
            if (items[i].value === v)
                return i
        return -1
    }

    ComboBox {
        id: combo
        objectName: root.objectName + "Combo"
        width: root.width
        model: root.items
        textRole: "text"
        valueRole: "value"
        currentIndex: root.indexOfValue(root.value)
        displayText: currentIndex < 0 ? root.hint : currentText
        Accessible.name: root.accessibleName
        // The outline marks the focus (the window's focus ring leaves fields with an outline alone).
        background: Rectangle {
            objectName: "fieldOutline"
            implicitHeight: 44
            radius: 10
            color: "white"
            border.width: combo.activeFocus || root.errorMessage !== "" ? 2 : 1
            border.color: root.errorMessage !== "" ? "#C62828" : (combo.activeFocus ? App.colors.primary : App.colors.outline)

            // In the error's red the outline cannot show the focus; a line of its own inside it does.
            Rectangle {
                anchors.fill: parent
                anchors.margins: 3
                radius: 7
                color: "transparent"
                border.width: 2
                border.color: App.colors.primary
                visible: combo.activeFocus && root.errorMessage !== ""
            }

            OutlineLabel {
                text: root.label
                color: "white"
                textColor: root.errorMessage !== "" ? "#C62828" : (combo.activeFocus ? App.colors.primary : App.colors.onSurfaceVariant)
            }
        }
        popup.background: Rectangle {
            radius: 10
            color: "white"
            border.color: App.colors.outlineVariant
        }
        onActivated: index => root.changed(root.items[index].value)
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
