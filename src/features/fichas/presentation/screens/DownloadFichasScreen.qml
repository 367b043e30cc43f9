import QtQuick
import QtQuick.Controls
import Tezo

// Technical sheets: search by model, preview, save into a chosen folder.
AppPage {
    id: screen
    objectName: "downloadFichasScreen"

    ProviderRef {
        id: auth
        provider: "authProvider"
    }
    ProviderRef {
        id: fichas
        provider: "fichasProvider"
    }
    ProviderRef {
        id: form
        provider: "busquedaFormProvider"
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
        target: fichas.notifier
        function onStateChanged() {
            const s = fichas.notifier.state
            if (s.errorMessage === "" && s.successMessage !== "")
                screen.ApplicationWindow.window.showSnackbar(s.successMessage)
            else if (s.errorMessage !== "" && s.successMessage === "")
                screen.ApplicationWindow.window.showSnackbar(s.errorMessage)
        }
    }

    DocumentSearch {
        objectName: "fichasView"
        anchors.fill: parent
        listNotifier: fichas.notifier
        formNotifier: form.notifier
        hint: "Escribe el modelo a buscar y presiona Enter "
        searchIconSearches: true
        previewPath: "vendrales/get_preview/"
    }
}
