import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tezo

// Every portal user in a table; each row opens the user for editing or deletes it.
AppPage {
    id: screen
    objectName: "usersScreen"
    title: "Usuarios"
    drawer: SideMenu {
        frameKey: screen
    }

    UsersProviderRef {
        id: users
    }

    UsersView {
        anchors.fill: parent
        notifier: users.notifier
        onEditRequested: idText => App.router.push("/users/" + idText)
        onDeleteRequested: idText => confirmDelete.ask(idText)
    }

    DeleteConfirmationDialog {
        id: confirmDelete
        notifier: users.notifier
    }

    // Asks before deleting; "Eliminar" starts the deletion and closes at once. "Cancelar" comes
    // first, for the eye and the keyboard alike, and has the focus when the dialog opens.
    component DeleteConfirmationDialog: Dialog {
        id: dialog
        objectName: "deleteDialog"
        property UsersNotifier notifier
        property string idText: ""

        function ask(id) {
            idText = id
            open()
        }

        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Confirmar Eliminacion"
        width: 420
        onAboutToShow: cancel.forceActiveFocus(Qt.PopupFocusReason)

        Label {
            width: parent.width
            text: "¿Estas seguro de eliminar al usuario?"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }

        footer: DialogButtonBox {
            alignment: Qt.AlignRight
            Button {
                id: cancel
                objectName: "cancelDeleteButton"
                text: "Cancelar"
                flat: true
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: dialog.close()
            }
            Button {
                objectName: "confirmDeleteButton"
                text: "Eliminar"
                flat: true
                font.capitalization: Font.MixedCase
                Accessible.name: text
                onClicked: {
                    dialog.notifier.requestDelete(dialog.idText)
                    dialog.close()
                }
            }
        }
    }

    // The users page's table: one row per portal user with "Editar" and "Eliminar"; it loads the
    // list once when first shown.
    component UsersView: Item {
        id: view
        property UsersNotifier notifier
        property bool shown: false
        // The two button columns take what their buttons need; the four text columns share the
        // rest in these parts, so a narrow window shortens e-mails and names, never the buttons.
        readonly property var parts: [0.12, 0.41, 0.33, 0.14]
        readonly property real buttonColumn: Math.max(editMeasure.implicitWidth, deleteMeasure.implicitWidth) + 12
        function columnWidth(index, inner) {
            return index < 4 ? Math.max(0, inner - 2 * buttonColumn) * parts[index] : buttonColumn
        }
        signal editRequested(string idText)
        signal deleteRequested(string idText)

        // Loads once when first shown, besides the load its holder started.
        function showFirst() {
            if (!shown && notifier) {
                shown = true
                notifier.loadUsers()
            }
        }
        onNotifierChanged: showFirst()
        Component.onCompleted: showFirst()

        UsersTonalButton {
            id: editMeasure
            visible: false
            text: "Editar"
            iconName: "edit"
        }
        UsersTonalButton {
            id: deleteMeasure
            visible: false
            text: "Eliminar"
            iconName: "delete"
        }

        ListView {
            id: table
            objectName: "usersTable"
            anchors.fill: parent
            clip: true
            // Rows change in place, so the table keeps its place through deletions, edits and reloads.
            model: view.notifier ? view.notifier.rows : null
            headerPositioning: ListView.OverlayHeader
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            header: Rectangle {
                z: 2
                width: ListView.view.width
                height: 56
                color: App.colors.surface
                Row {
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 24
                    Repeater {
                        model: ["Clave", "Email", "Nombre", "Perfil", "", ""]
                        Label {
                            required property string modelData
                            required property int index
                            objectName: "heading"
                            width: view.columnWidth(index, table.width - 48) // qmllint disable unqualified
                            height: parent.height
                            verticalAlignment: Text.AlignVCenter
                            text: modelData
                            textFormat: Text.PlainText
                            font.bold: true
                        }
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: App.colors.outlineVariant
                }
            }

            delegate: Item {
                id: row
                required property string idText
                required property string email
                required property string nombre
                required property string role
                objectName: "userRow:" + idText
                width: ListView.view.width
                height: 52
                readonly property real inner: width - 48

                Row {
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 24
                    Repeater {
                        model: [row.idText, row.email, row.nombre, row.role]
                        ElidedLabel {
                            required property string modelData
                            required property int index
                            objectName: "cell"
                            width: view.columnWidth(index, row.inner) // qmllint disable unqualified
                            height: row.height // qmllint disable unqualified
                            rightPadding: 12
                            verticalAlignment: Text.AlignVCenter
                            text: modelData
                        }
                    }
                    Item {
                        width: view.buttonColumn // qmllint disable unqualified
                        height: row.height
                        UsersTonalButton {
                            objectName: "editButton:" + row.idText
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Editar"
                            accessibleName: "Editar " + row.email
                            iconName: "edit"
                            onClicked: view.editRequested(row.idText) // qmllint disable unqualified
                        }
                    }
                    Item {
                        width: view.buttonColumn // qmllint disable unqualified
                        height: row.height
                        UsersTonalButton {
                            objectName: "deleteButton:" + row.idText
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Eliminar"
                            accessibleName: "Eliminar " + row.email
                            iconName: "delete"
                            onClicked: view.deleteRequested(row.idText) // qmllint disable unqualified
                        }
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: App.colors.outlineVariant
                }
            }
        }
    }
}
