import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tezo

// The first page of every run: e-mail, password and "Entrar".
Page {
    id: screen
    objectName: "loginScreen"
    property string location

    LoginFormProviderRef {
        id: form
    }
    AuthProviderRef {
        id: auth
    }

    // Every published session state with a message is shown, the same text again included.
    HolderSnackbar {
        holder: auth.notifier
        errorFirst: true
    }
    // A session that ended while another page was shown says why once this page is up.
    Timer {
        interval: 0
        running: true
        onTriggered: {
            const notifier = auth.notifier
            if (notifier && notifier.state.authStatus === "notAuthenticated" && notifier.state.errorMessage !== "")
                App.snackbar.show(notifier.state.errorMessage)
        }
    }

    LoginView {
        anchors.fill: parent
        formNotifier: form.notifier
    }

    component LoginView: Item {
        id: view
        property LoginFormNotifier formNotifier

        Image {
            anchors.fill: parent
            source: "qrc:/assets/images/fondo_login.png"
            fillMode: Image.PreserveAspectCrop
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: view.width * 0.1
            anchors.rightMargin: view.width * 0.1
            spacing: 0

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                Image {
                    anchors.centerIn: parent
                    width: Math.min(500, parent.width)
                    source: "qrc:/assets/images/tezo.png"
                    fillMode: Image.PreserveAspectFit
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Tezo"
                }
            }
            Item { Layout.preferredWidth: 80 }
            Rectangle {
                Layout.preferredWidth: 4
                Layout.preferredHeight: 400
                color: "black"
            }
            Item { Layout.preferredWidth: 80 }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                LoginForm {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    formNotifier: view.formNotifier
                }
            }
        }
    }

    component LoginForm: Column {
        id: loginForm
        property LoginFormNotifier formNotifier
        spacing: 10

        CustomTextFormField {
            objectName: "emailField"
            width: parent.width
            label: "Correo electronico"
            suffixIcon: "qrc:/assets/icons/mail.svg"
            errorMessage: loginForm.formNotifier?.state.userErrorText ?? ""
            onChanged: text => loginForm.formNotifier.onUserChange(text)
            Component.onCompleted: input.forceActiveFocus()
        }
        CustomTextFormField {
            objectName: "passwordField"
            width: parent.width
            label: "Contraseña"
            obscureText: true
            suffixIcon: "qrc:/assets/icons/lock.svg"
            errorMessage: loginForm.formNotifier?.state.passwordErrorText ?? ""
            onChanged: text => loginForm.formNotifier.onPasswordChange(text)
            // Enter submits even while a sign-in is under way.
            onFieldSubmitted: loginForm.formNotifier.submit()
        }
        Button {
            id: enter
            objectName: "loginButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Entrar"
            enabled: !(loginForm.formNotifier?.state.isPosting ?? false)
            font.bold: true
            font.capitalization: Font.MixedCase
            Accessible.name: "Entrar"
            contentItem: Label {
                text: enter.text
                font: enter.font
                color: enter.enabled ? "black" : "#61000000"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 120
                implicitHeight: 40
                radius: 5
                color: enter.enabled ? (enter.down ? Qt.darker("#FFB71B", 1.1) : "#FFB71B") : "#1F000000"
            }
            onClicked: loginForm.formNotifier.submit()
        }
        // Where the password goes, before it is sent.
        Label {
            objectName: "portalLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Portal: " + App.portalShown
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#99000000"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
