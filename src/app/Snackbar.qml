import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tezo

// One message at a time: a new one replaces the one on screen at once. A server's text can be of
// any length: the bar grows up to a bound and then scrolls, and it stays while the pointer rests
// on it or it has the keyboard focus, so that a long text can be read to its end. A message may
// bring buttons (desktopAction values); they follow the bar in the Tab order, and pressing one
// closes the bar. It never covers a transfer's bar: it stands above one that it would.
Rectangle {
    id: bar
    property string text: ""
    property var actions: []
    property int shownCount: 0
    readonly property bool shown: visible
    readonly property bool actionFocused: Window.activeFocusItem !== null && Window.activeFocusItem.parent === actionRow
    readonly property bool held: hover.hovered || activeFocus || actionFocused
    // Eight lines, or a third of the window where that is less.
    readonly property real textBound: Math.min(8 * metrics.lineSpacing, (parent ? parent.height : 600) / 3)
    readonly property bool scrolls: view.contentHeight > view.height
    // A transfer's bar that the message would cover keeps the message above it.
    readonly property real lift: {
        const strips = App.snackbar.keptClear
        const bottom = parent ? parent.height : 0
        let lift = 0
        for (let i = 0; i < strips.length; ++i)
            if (strips[i][1] > bottom - bar.height && strips[i][0] < bottom)
                lift = Math.max(lift, bottom - strips[i][0])
        return lift
    }

    function show(message) {
        bar.showWithActions(message, [])
    }

    function showWithActions(message, actions) {
        timer.stop()
        bar.text = message
        bar.actions = actions
        view.contentY = 0
        bar.shownCount += 1
        bar.visible = true
        if (!bar.held)
            timer.start()
    }

    function scrollBy(dy) {
        view.contentY = Math.max(0, Math.min(view.contentHeight - view.height, view.contentY + dy))
    }

    // Back to the control before the bar in the Tab order, where the reader came from.
    function dismiss() {
        const back = bar.activeFocus || bar.actionFocused ? bar.nextItemInFocusChain(false) : null
        bar.visible = false
        if (back && back !== bar)
            back.forceActiveFocus(Qt.TabFocusReason)
    }

    onHeldChanged: {
        if (bar.held)
            timer.stop()
        else if (bar.visible)
            timer.restart()
    }

    visible: false
    z: 1000
    anchors.bottom: parent.bottom
    anchors.bottomMargin: lift
    anchors.left: parent.left
    anchors.right: parent.right
    height: Math.max(view.height + 28, actionRow.height + 8)
    color: App.colors.inverseSurface
    border.width: activeFocus ? 2 : 0
    border.color: App.colors.inversePrimary
    activeFocusOnTab: true
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
    Accessible.focusable: true

    Keys.onUpPressed: bar.scrollBy(-metrics.lineSpacing)
    Keys.onDownPressed: bar.scrollBy(metrics.lineSpacing)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_PageUp)
            bar.scrollBy(-view.height)
        else if (event.key === Qt.Key_PageDown)
            bar.scrollBy(view.height)
        else if (event.key === Qt.Key_Home)
            bar.scrollBy(-view.contentHeight)
        else if (event.key === Qt.Key_End)
            bar.scrollBy(view.contentHeight)
        else
            return
        event.accepted = true
    }
    // Escape here closes the bar, not a transfer that a page lets Escape cancel.
    Keys.onShortcutOverride: event => {
        event.accepted = event.key === Qt.Key_Escape
    }
    Keys.onEscapePressed: bar.dismiss()

    HoverHandler {
        id: hover
    }

    FontMetrics {
        id: metrics
        font: label.font
    }

    Flickable {
        id: view
        objectName: "snackbarView"
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: 24
        anchors.right: actionRow.left
        // The last 12 of the margin hold the scroll bar when there is one.
        anchors.rightMargin: 12
        height: Math.min(label.implicitHeight, bar.textBound)
        contentWidth: width
        contentHeight: label.implicitHeight
        clip: true
        interactive: bar.scrolls
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: bar.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Label {
            id: label
            objectName: "snackbarText"
            width: view.width - 12
            text: bar.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: App.colors.inverseOnSurface
            font.pixelSize: 14
            Accessible.role: Accessible.StaticText
            Accessible.name: bar.text
        }
    }

    Row {
        id: actionRow
        objectName: "snackbarActions"
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: bar.actions.length > 0 ? 12 : 0
        spacing: 4

        Repeater {
            model: bar.actions
            delegate: Button {
                id: actionButton
                required property desktopAction modelData
                objectName: "snackbarAction:" + modelData.caption
                text: modelData.caption
                flat: true
                font.capitalization: Font.MixedCase
                Material.foreground: App.colors.inversePrimary
                Accessible.name: modelData.accessibleName
                onClicked: {
                    App.desktop.run(modelData)
                    bar.dismiss() // qmllint disable unqualified
                }
            }
        }
    }

    Timer {
        id: timer
        interval: App.snackbarDuration
        onTriggered: bar.visible = false
    }
}
