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
    spacing: 4

    signal changed(string value)

    function indexOfValue(v) {
        if (v === undefined || v === null)
            return -1
        for (let i = 0; i < items.length; ++i)
            if (items[i].value === v)
                return i
        return -1
    }

    Label {
        visible: root.label !== ""
        text: root.label
        textFormat: Text.PlainText
        color: root.errorMessage !== "" ? "#C62828" : App.colors.onSurfaceVariant
        font.pixelSize: 13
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
        Accessible.name: root.label !== "" ? root.label : root.hint
        background: Rectangle {
            implicitHeight: 44
            radius: 10
            color: "white"
            border.width: combo.activeFocus || root.errorMessage !== "" ? 2 : 1
            border.color: root.errorMessage !== "" ? "#C62828" : (combo.activeFocus ? App.colors.primary : App.colors.outline)
        }
        popup.background: Rectangle {
            radius: 10
            color: "white"
            border.color: App.colors.outlineVariant
        }
        onActivated: index => root.changed(root.items[index].value)
    }

    Label {
        visible: root.errorMessage !== ""
        text: root.errorMessage
        textFormat: Text.PlainText
        color: "#C62828"
        font.pixelSize: 12
        leftPadding: 12
    }
}
