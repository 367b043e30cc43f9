import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Tezo

// The window: its pages mirror the router's stack.
ApplicationWindow {
    id: window
    objectName: "myApp"
    title: "Clientes Tezo"
    width: 1280
    height: 800
    minimumWidth: 800
    minimumHeight: 600
    visible: true

    // One light theme, also when the desktop is dark.
    Material.theme: Material.Light
    Material.primary: App.colors.primary
    Material.accent: App.colors.primary
    Material.background: App.colors.surface
    Material.foreground: App.colors.onSurface

    // The button that has the keyboard focus, if one does (every styled button derives from the
    // templates' type).
    readonly property T.AbstractButton focusedButton: {
        const button = window.activeFocusItem as T.AbstractButton
        return button && button.enabled && button.visible && !button.checkable ? button : null
    }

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

    // Enter and Return press the focused button, as Space does, in dialogs and drawers too.
    Shortcut {
        sequences: ["Return", "Enter"]
        context: Qt.ApplicationShortcut
        autoRepeat: false
        enabled: window.focusedButton !== null
        onActivated: window.focusedButton.clicked()
    }

    Connections {
        target: App.snackbar
        function onShowRequested(text, actions) {
            snackbar.showWithActions(text, actions)
        }
        function onHideRequested() {
            if (snackbar.visible)
                snackbar.dismiss()
        }
    }

    Connections {
        target: App.desktop
        function onOpenFailed(message) {
            snackbar.show(message)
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

    FocusRing {
        objectName: "focusRing"
    }

    Component.onCompleted: mirror("replace", App.router.location)
}
