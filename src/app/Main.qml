import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tezo

// The window: its pages mirror the router's stack.
ApplicationWindow {
    id: window
    objectName: "myApp"
    title: "Clientes Tezo"
    width: 1280
    height: 800
    minimumWidth: 960
    minimumHeight: 600
    visible: true

    // One light theme, also when the desktop is dark.
    Material.theme: Material.Light
    Material.primary: App.colors.primary
    Material.accent: App.colors.primary
    Material.background: App.colors.surface
    Material.foreground: App.colors.onSurface

    function mirror(operation, location) {
        const page = App.router.routedPage(location)
        const url = Qt.resolvedUrl("../" + page.screen)
        if (operation === "push")
            pages.push(url, page.properties)
        else if (operation === "pop")
            pages.pop()
        else
            pages.replace(null, url, page.properties)
    }

    StackView {
        id: pages
        objectName: "pages"
        anchors.fill: parent
    }

    Connections {
        target: App.snackbar
        function onShowRequested(text) {
            snackbar.show(text)
        }
    }

    Connections {
        target: App.router
        function onNavigated(operation, location) {
            window.mirror(operation, location)
        }
    }

    Snackbar {
        id: snackbar
        objectName: "snackbar"
    }

    Component.onCompleted: mirror("replace", App.router.location)
}
