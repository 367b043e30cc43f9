import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tezo

// Registers a new portal user; after a success the form is empty again for the next one.
AppPage {
    id: screen
    objectName: "createUserScreen"
    title: "Agregar Usuario"
    drawer: SideMenu {
        frameKey: screen
    }

    CreateUserFormProviderRef {
        id: form
    }
    CreateUserProviderRef {
        id: creator
    }

    CreateUserView {
        anchors.fill: parent
        formNotifier: form.notifier
        userNotifier: creator.notifier
    }

    component CreateUserView: Flickable {
        id: view
        property CreateUserFormNotifier formNotifier
        property CreateUserNotifier userNotifier
        contentHeight: createForm.height + 64
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        CreateUserForm {
            id: createForm
            x: view.width * 0.25
            y: 32
            width: view.width * 0.5
            formNotifier: view.formNotifier
            userNotifier: view.userNotifier
        }
    }

    component CreateUserForm: Column {
        id: createUserForm
        property CreateUserFormNotifier formNotifier
        property CreateUserNotifier userNotifier
        spacing: 14

        // The outcome of a request this form sent: the error text, or the success text and empty
        // fields. An answer to a request of an earlier visit is not this form's.
        Connections {
            target: createUserForm.formNotifier
            function onSubmitEnded(saved) {
                const s = createUserForm.userNotifier.state
                if (!saved) {
                    App.snackbar.show(s.errorMessage)
                } else {
                    App.snackbar.show(s.successMessage)
                    emailField.text = ""
                    passwordField.text = ""
                    nameField.text = ""
                    rfcField.text = ""
                }
            }
        }

        CustomTextFormField {
            id: emailField
            objectName: "emailField"
            width: parent.width
            label: "Email:"
            errorMessage: createUserForm.formNotifier?.state.userErrorText ?? ""
            onChanged: text => createUserForm.formNotifier.onUserChange(text)
        }
        CustomTextFormField {
            id: passwordField
            objectName: "passwordField"
            width: parent.width
            label: "Password:"
            obscureText: true
            errorMessage: createUserForm.formNotifier?.state.passwordErrorText ?? ""
            onChanged: text => createUserForm.formNotifier.onPasswordChange(text)
        }
        CustomTextFormField {
            id: nameField
            objectName: "nameField"
            width: parent.width
            label: "Nombre:"
            errorMessage: createUserForm.formNotifier?.state.nameErrorText ?? ""
            onChanged: text => createUserForm.formNotifier.onNameChange(text)
        }
        CustomTextFormField {
            id: rfcField
            objectName: "rfcField"
            width: parent.width
            label: "RFC:"
            errorMessage: createUserForm.formNotifier?.state.rfcErrorText ?? ""
            onChanged: text => createUserForm.formNotifier.onRfcChange(text)
        }
        CustomDropDownFormField {
            objectName: "roleField"
            width: Math.min(parent.width, 360)
            anchors.horizontalCenter: parent.horizontalCenter
            label: "Perfil de Usuario:"
            hint: "Perfil de Usuario:"
            value: createUserForm.formNotifier?.state.selectedRole ?? ""
            errorMessage: createUserForm.formNotifier?.state.roleErrorText ?? ""
            items: [
                { text: "Selecciona una opcion", value: "" },
                { text: "Administrador", value: "admin" },
                { text: "Interno", value: "interno" },
                { text: "cliente", value: "user" }
            ]
            onChanged: value => createUserForm.formNotifier.onRoleChange(value)
        }
        UsersTonalButton {
            objectName: "saveButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Guardar"
            iconName: "save"
            enabled: !(createUserForm.formNotifier?.state.isPosting ?? false)
            onClicked: createUserForm.formNotifier.submit()
        }
    }
}
