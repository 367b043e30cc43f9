import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    width: 1280
    height: 800
    visible: true
    title: "Minimal"
    Material.theme: Material.Light

    Page {
        anchors.fill: parent
        Column {
            anchors.centerIn: parent
            width: 400
            spacing: 10
            Image {
                width: parent.width
                fillMode: Image.PreserveAspectFit
                source: "qrc:/bench/tezo.png"
            }
            TextField { width: parent.width; placeholderText: "Correo electronico" }
            TextField { width: parent.width; placeholderText: "Contraseña"; echoMode: TextInput.Password }
            Button { text: "Entrar" }
        }
    }
}
