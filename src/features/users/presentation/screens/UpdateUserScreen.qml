import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tezo

// Changes one user's password, name and role; the e-mail is shown but cannot change.
AppPage {
    id: screen
    objectName: "updateUserScreen"
    title: "Actualizar Usuario"
    // The route's id text.
    property string userId: "no-id"
    // Any decimal id of 64 bits is loaded; anything else stays loading. The key stays text, since
    // a script number holds only 53 bits exactly.
    readonly property var userKey: isId64(userId) ? userId : undefined

    function isId64(text) {
        const parts = /^(-?)0*([0-9]+)$/.exec(text)
        if (!parts)
            return false
        const digits = parts[2]
        const limit = parts[1] === "-" ? "9223372036854775808" : "9223372036854775807"
        return digits.length < limit.length || (digits.length === limit.length && digits <= limit)
    }
    readonly property bool loaded: !(loader.notifier?.state.isLoading ?? true)

    LoadUserProviderRef {
        id: loader
        active: screen.userKey !== undefined
        key: screen.userKey
    }
    UsersProviderRef {
        id: list
    }

    Loader {
        anchors.fill: parent
        sourceComponent: screen.loaded ? updateView : loading
    }
    Component {
        id: loading
        FullScreenLoader {
            objectName: "loading"
        }
    }
    Component {
        id: updateView
        UpdateUserView {
            idText: screen.userId // qmllint disable unqualified
            user: loader.notifier?.state.user // qmllint disable unqualified
            userKey: loader.notifier?.state.userKey ?? "" // qmllint disable unqualified
            listNotifier: list.notifier // qmllint disable unqualified
        }
    }

    component UpdateUserView: Flickable {
        id: view
        property string idText
        property var user
        property string userKey
        property UsersNotifier listNotifier
        contentHeight: updateForm.height + 64
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        UpdateUserFormProviderRef {
            id: formRef
            key: view.userKey
        }

        UpdateUserForm {
            id: updateForm
            x: view.width * 0.25
            y: 32
            width: view.width * 0.5
            user: view.user
            formNotifier: formRef.notifier
            listNotifier: view.listNotifier
        }
    }

    component UpdateUserForm: Column {
        id: updateUserForm
        property var user
        property UpdateUserFormNotifier formNotifier
        property UsersNotifier listNotifier
        spacing: 14

        // Every state the users list publishes while the form is shown: its error text, else its
        // success text. A state with neither has nothing to say.
        HolderSnackbar {
            holder: updateUserForm.listNotifier
            errorFirst: true
        }

        EditCustomTextFormField {
            objectName: "emailField"
            width: parent.width
            label: "Usuario:"
            enabled: false
            initialValue: updateUserForm.user.email
        }
        EditCustomTextFormField {
            objectName: "passwordField"
            width: parent.width
            label: "Password:"
            obscureText: true
            errorMessage: updateUserForm.formNotifier?.state.passwordErrorText ?? ""
            onChanged: text => updateUserForm.formNotifier.onPasswordChange(text)
        }
        EditCustomTextFormField {
            objectName: "nameField"
            width: parent.width
            label: "Nombre:"
            initialValue: updateUserForm.user.nombre
            errorMessage: updateUserForm.formNotifier?.state.nameErrorText ?? ""
            onChanged: text => updateUserForm.formNotifier.onNameChange(text)
        }
        CustomDropDownFormField {
            objectName: "roleField"
            width: Math.min(parent.width, 360)
            anchors.horizontalCenter: parent.horizontalCenter
            label: "Perfil de usuario:"
            hint: "Perfil de Usuario:"
            value: updateUserForm.formNotifier?.state.roleValue ?? updateUserForm.user.role
            errorMessage: updateUserForm.formNotifier?.state.roleErrorText ?? ""
            items: [
                { text: "Selecciona una opcion", value: "" },
                { text: "Administrador", value: "admin" },
                { text: "Interno", value: "interno" },
                { text: "Usuario", value: "user" }
            ]
            onChanged: value => updateUserForm.formNotifier.onRoleChange(value)
        }
        UsersTonalButton {
            objectName: "saveButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Guardar"
            iconName: "save"
            onClicked: updateUserForm.formNotifier.submit()
        }
    }
}
