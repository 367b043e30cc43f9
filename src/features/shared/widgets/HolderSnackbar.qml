import QtQuick
import Tezo

// Shows what a page holder says in the window's snack bar, by the screens' rule: a state that
// carries exactly one of its two texts shows that one. With errorFirst, the error text wins and
// the success text shows when there is no error.
QtObject {
    id: rule
    property StateHolder holder
    property bool errorFirst: false

    function show(m: holderMessages) {
        let text = ""
        if (rule.errorFirst)
            text = m.errorMessage !== "" ? m.errorMessage : m.successMessage
        else if (m.errorMessage === "" && m.successMessage !== "")
            text = m.successMessage
        else if (m.errorMessage !== "" && m.successMessage === "")
            text = m.errorMessage
        if (text !== "")
            App.snackbar.show(text)
    }

    property Connections watcher: Connections {
        target: rule.holder
        function onStateChanged() {
            rule.show(rule.holder.messages)
        }
    }
}
