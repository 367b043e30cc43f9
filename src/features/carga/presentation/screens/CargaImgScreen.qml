import QtQuick
import QtQuick.Controls
import Tezo

// Staff publish product images as one zip archive at a time.
AppPage {
    id: screen
    objectName: "cargaImgScreen"
    title: "Carga de Imagenes"
    drawer: SideMenu {
        frameKey: screen
    }

    AuthProviderRef {
        id: auth
    }
    CargaImgProviderRef {
        id: upload
    }
    CargaImgFormProviderRef {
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
