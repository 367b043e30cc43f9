import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tezo

// A page's file transfers under way: how far, how fast, how long still, and "Cancelar" (or
// Escape) to stop them. It appears once a transfer has run for half a second, so a quick one
// does not flash it. As it appears, the message of an earlier action goes, and the window's snack
// bar keeps clear of it while it shows, so "Cancelar" is never under a message.
Pane {
    id: bar
    objectName: "transferBar"
    // The page holder's transfer monitor.
    property TransferMonitor monitor
    readonly property bool shown: monitor !== null && monitor.shown
    // A dialog that holds the bar keeps Escape for closing itself.
    property bool escapeCancels: true
    readonly property string detail: {
        if (!monitor)
            return ""
        const parts = []
        if (monitor.percent >= 0)
            parts.push(monitor.percent + "%")
        parts.push(monitor.amountText)
        if (monitor.rateText !== "")
            parts.push(monitor.rateText)
        if (monitor.remainingText !== "")
            parts.push(monitor.remainingText)
        return parts.join(" · ")
    }

    // Shown and on the page on screen (a page beneath a pushed one keeps its bar hidden).
    readonly property bool onScreen: shown && visible

    // Where the bar stands in the window, for the snack bar to keep clear of.
    function tellPlace() {
        const w = bar.Window.window
        if (!bar.onScreen || !w) {
            App.snackbar.keepClear(bar, 0, 0)
            return
        }
        const top = bar.mapToItem(null, 0, 0).y
        App.snackbar.keepClear(bar, top, top + bar.height)
    }

    onOnScreenChanged: {
        if (bar.onScreen)
            App.snackbar.hide()
        bar.tellPlace()
    }
    onHeightChanged: bar.tellPlace()
    onYChanged: bar.tellPlace()
    Component.onDestruction: App.snackbar.keepClear(bar, 0, 0)

    Connections {
        target: bar.Window.window
        function onHeightChanged() {
            bar.tellPlace()
        }
    }

    visible: shown
    padding: 12
    Material.elevation: 2
    Material.background: App.colors.surfaceVariant

    Shortcut {
        sequence: "Escape"
        enabled: bar.shown && bar.escapeCancels
        onActivated: bar.monitor.cancel()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            ProgressBar {
                objectName: "progreso"
                Layout.fillWidth: true
                from: 0
                to: 100
                value: bar.monitor && bar.monitor.percent >= 0 ? bar.monitor.percent : 0
                indeterminate: bar.monitor !== null && bar.monitor.percent < 0
                Accessible.name: "Progreso"
                Accessible.description: bar.detail
            }
            Label {
                objectName: "progresoTexto"
                Layout.fillWidth: true
                text: bar.detail
                textFormat: Text.PlainText
                // Narrow places (the flyer page's dialog) take a second line.
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: App.colors.onSurfaceVariant
            }
        }
        Button {
            objectName: "cancelarTransferencia"
            text: "Cancelar"
            flat: true
            font.capitalization: Font.MixedCase
            Accessible.name: "Cancelar"
            onClicked: bar.monitor.cancel()
        }
    }
}
