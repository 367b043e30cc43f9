import QtQuick
import QtQuick.Controls
import Tezo

// Technical sheets: search by model, preview, save into a chosen folder.
AppPage {
    id: screen
    objectName: "downloadFichasScreen"

    AuthProviderRef {
        id: auth
    }
    FichasProviderRef {
        id: fichas
    }
    BusquedaFormProviderRef {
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

    ViewerProviderRef {
        id: viewer
    }

    HolderSnackbar {
        holder: fichas.notifier
        monitor: fichas.notifier?.transfer ?? null
    }

    DocumentSearch {
        objectName: "fichasView"
        anchors.fill: parent
        rows: fichas.notifier?.rows ?? null
        transfer: fichas.notifier?.transfer ?? null
        failedFiles: fichas.notifier?.failedFiles ?? []
        onDownloadRequested: nombre => fichas.notifier.download(nombre)
        onViewRequested: nombre => {
            viewer.notifier.openFicha(nombre)
            App.router.push("/viewer")
        }
        onDownloadAllRequested: fichas.notifier.downloadAll()
        formNotifier: form.notifier
        hint: "Escribe el modelo a buscar y presiona Enter "
        searchIconSearches: true
        previewPath: "vendrales/get_preview/"
    }
}
