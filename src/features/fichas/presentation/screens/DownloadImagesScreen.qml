import QtQuick
import QtQuick.Controls
import Tezo

// Product images: search by model, preview, save into a chosen folder.
AppPage {
    id: screen
    objectName: "downloadImagesScreen"

    ProviderRef {
        id: auth
        provider: "authProvider"
    }
    ProviderRef {
        id: imagenes
        provider: "imagenesProvider"
    }
    ProviderRef {
        id: form
        provider: "busquedaImagenFormProvider"
    }

    actions: [
        ToolButton {
            objectName: "logoutButton"
            icon.source: "qrc:/assets/icons/logout.svg"
            Accessible.name: "Cerrar sesión"
            onClicked: auth.notifier.signOut()
        }
    ]

    Connections {
        target: imagenes.notifier
        function onStateChanged() {
            const s = imagenes.notifier.state
            if (s.errorMessage === "" && s.successMessage !== "")
                screen.ApplicationWindow.window.showSnackbar(s.successMessage)
            else if (s.errorMessage !== "" && s.successMessage === "")
                screen.ApplicationWindow.window.showSnackbar(s.errorMessage)
        }
    }

    DocumentSearch {
        objectName: "imagenesView"
        anchors.fill: parent
        listNotifier: imagenes.notifier
        formNotifier: form.notifier
        hint: "Modelo a buscar: "
        searchIconSearches: false
        previewPath: "vendrales/get_imagen/"
    }
}
