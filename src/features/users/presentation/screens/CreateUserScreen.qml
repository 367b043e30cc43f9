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

    ProviderRef {
        id: form
        provider: "createUserFormProvider"
    }
    ProviderRef {
        id: creator
        provider: "create_user.userProvider"
    }

    CreateUserView {
        anchors.fill: parent
        formNotifier: form.notifier
        userNotifier: creator.notifier
    }

    component CreateUserView: Flickable {
        id: view
        property QtObject formNotifier
        property QtObject userNotifier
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
        property QtObject formNotifier
        property QtObject userNotifier
        readonly property var formState: formNotifier ? formNotifier.state : null
        spacing: 14

        // The outcome of a request this form sent: the error text, or the success text and empty
        // fields. An answer to a request of an earlier visit is not this form's.
        Connections {
            target: createUserForm.formNotifier
            function onSubmitEnded(saved) {
                const s = createUserForm.userNotifier.state
                const window = createUserForm.ApplicationWindow.window
                if (!saved) {
                    window.showSnackbar(s.errorMessage)
                } else {
                    window.showSnackbar(s.successMessage)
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
            errorMessage: createUserForm.formState ? createUserForm.formState.userErrorText : ""
            onChanged: text => createUserForm.formNotifier.onUserChange(text)
        }
        CustomTextFormField {
            id: passwordField
            objectName: "passwordField"
            width: parent.width
            label: "Password:"
            obscureText: true
            errorMessage: createUserForm.formState ? createUserForm.formState.passwordErrorText : ""
            onChanged: text => createUserForm.formNotifier.onPasswordChange(text)
        }
        CustomTextFormField {
            id: nameField
            objectName: "nameField"
            width: parent.width
            label: "Nombre:"
            errorMessage: createUserForm.formState ? createUserForm.formState.nameErrorText : ""
            onChanged: text => createUserForm.formNotifier.onNameChange(text)
        }
        CustomTextFormField {
            id: rfcField
            objectName: "rfcField"
            width: parent.width
            label: "RFC:"
            errorMessage: createUserForm.formState ? createUserForm.formState.rfcErrorText : ""
            onChanged: text => createUserForm.formNotifier.onRfcChange(text)
        }
        CustomDropDownFormField {
            objectName: "roleField"
            width: Math.min(parent.width, 360)
            anchors.horizontalCenter: parent.horizontalCenter
            label: "Perfil de Usuario:"
            hint: "Perfil de Usuario:"
            value: createUserForm.formState ? createUserForm.formState.selectedRole : ""
            errorMessage: createUserForm.formState ? createUserForm.formState.roleErrorText : ""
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
            enabled: !(createUserForm.formState && createUserForm.formState.isPosting)
            onClicked: createUserForm.formNotifier.submit()
        }
    }
}
