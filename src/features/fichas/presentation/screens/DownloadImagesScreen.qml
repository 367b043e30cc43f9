import QtQuick
import QtQuick.Controls
import Tezo

// Product images: search by model, preview, save into a chosen folder.
AppPage {
    id: screen
    objectName: "downloadImagesScreen"

    AuthProviderRef {
        id: auth
    }
    ImagenesProviderRef {
        id: imagenes
    }
    BusquedaImagenFormProviderRef {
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
        holder: imagenes.notifier
        monitor: imagenes.notifier?.transfer ?? null
    }

    DocumentSearch {
        objectName: "imagenesView"
        anchors.fill: parent
        rows: imagenes.notifier?.rows ?? null
        transfer: imagenes.notifier?.transfer ?? null
        failedFiles: imagenes.notifier?.failedFiles ?? []
        onDownloadRequested: nombre => imagenes.notifier.download(nombre)
        onViewRequested: nombre => {
            viewer.notifier.openImagen(nombre)
            App.router.push("/viewer")
        }
        onDownloadAllRequested: imagenes.notifier.downloadAll()
        formNotifier: form.notifier
        hint: "Modelo a buscar: "
        searchIconSearches: false
        previewPath: "vendrales/get_imagen/"
    }
}
