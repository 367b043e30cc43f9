import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tezo

// A tonal filled button with a leading icon: "edit", "delete" or "save".
Button {
    id: button
    property string iconName: ""
    // Buttons repeated per row add the row to the caption, so each is told apart.
    property string accessibleName: text
    font.capitalization: Font.MixedCase
    Material.elevation: 0
    Material.background: App.colors.secondaryContainer
    Material.foreground: App.colors.onSecondaryContainer
    Accessible.name: accessibleName
    leftPadding: 16
    rightPadding: 20

    contentItem: Row {
        spacing: 8
        opacity: button.enabled ? 1 : 0.38
        Item {
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            TintedIcon {
                visible: button.iconName !== "save" && button.iconName !== ""
                anchors.fill: parent
                source: visible ? "qrc:/assets/icons/" + button.iconName + ".svg" : ""
                size: 18
                color: App.colors.onSecondaryContainer
            }
            // A floppy disk from plain shapes: body, shutter and label.
            Item {
                visible: button.iconName === "save"
                anchors.fill: parent
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 1
                    radius: 2
                    color: "transparent"
                    border.width: 2
                    border.color: App.colors.onSecondaryContainer
                }
                Rectangle {
                    x: 5
                    y: 1
                    width: 7
                    height: 5
                    color: App.colors.onSecondaryContainer
                }
                Rectangle {
                    x: 6
                    y: 9
                    width: 6
                    height: 6
                    radius: 3
                    color: App.colors.onSecondaryContainer
                }
            }
        }
        Label {
            text: button.text
            font: button.font
            color: App.colors.onSecondaryContainer
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
