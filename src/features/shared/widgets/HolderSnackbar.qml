import QtQuick
import Tezo

// Shows what a page holder says in the window's snack bar, by the screens' rule: a state that
// carries exactly one of its two texts shows that one. With errorFirst, the error text wins and
// the success text shows when there is no error.
// With the page's transfer monitor, the message of a save offers what it saved ("Abrir",
// "Mostrar en carpeta", "Abrir carpeta"): the holder publishes that message right after the
// monitor's note, so a note goes with the next publication only (when it has a text), and a note
// older than this relay is not offered. Several relays of one holder each offer it once.
// A page whose messages do not come from its holder's state says them through say().
QtObject {
    id: rule
    property StateHolder holder
    property TransferMonitor monitor
    property bool errorFirst: false
    // The monitor's note last seen by this relay.
    property int seenSerial: 0

    onMonitorChanged: rule.seenSerial = rule.monitor ? rule.monitor.savedSerial : 0

    // Says a text, with the buttons of a save noted since the last message.
    function say(text: string) {
        const m = rule.monitor
        const fresh = m !== null && m.savedPath !== "" && m.savedSerial !== rule.seenSerial
        if (m !== null)
            rule.seenSerial = m.savedSerial
        if (text === "")
            return
        if (fresh)
            App.snackbar.showWithActions(text, App.desktop.savedActions(m.savedPath, m.savedIsFolder))
        else
            App.snackbar.show(text)
    }

    function show(m: holderMessages) {
        let text = ""
        if (rule.errorFirst)
            text = m.errorMessage !== "" ? m.errorMessage : m.successMessage
        else if (m.errorMessage === "" && m.successMessage !== "")
            text = m.successMessage
        else if (m.errorMessage !== "" && m.successMessage === "")
            text = m.errorMessage
        rule.say(text)
    }

    property Connections watcher: Connections {
        target: rule.holder
        function onStateChanged() {
            rule.show(rule.holder.messages)
        }
    }
}
