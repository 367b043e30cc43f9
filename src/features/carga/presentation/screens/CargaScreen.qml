import QtQuick
import QtQuick.Controls
import Tezo

// Staff publish technical sheets as one zip archive at a time.
AppPage {
    id: screen
    objectName: "cargaScreen"
    title: "Carga de fichas tecnicas"
    drawer: SideMenu {
        frameKey: screen
    }

    AuthProviderRef {
        id: auth
    }
    CargaProviderRef {
        id: upload
    }
    CargaFormProviderRef {
        id: form
    }

    actions: [
        ToolButton {
            objectName: "logoutButton"
            icon.source: "qrc:/assets/icons/logout.svg"
            Accessible.name: "Cerrar sesión"
            onClicked: auth.notifier.signOut()
        }
    ]

    CargaView {
        objectName: "cargaView"
        anchors.fill: parent
        uploadNotifier: upload.notifier
        formNotifier: form.notifier
    }
}
