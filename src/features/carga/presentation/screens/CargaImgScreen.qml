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

    ProviderRef {
        id: auth
        provider: "authProvider"
    }
    ProviderRef {
        id: upload
        provider: "cargaImgProvider"
    }
    ProviderRef {
        id: form
        provider: "cargaImgFormProvider"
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
