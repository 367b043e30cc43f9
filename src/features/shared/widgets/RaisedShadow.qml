import QtQuick

// The soft shadow of a surface raised two steps, drawn behind its parent as one picture.
// Material's own elevation draws each raised item through two offscreen layers: in a grid of
// cards that costs every new row a long frame and megabytes of texture per card.
BorderImage {
    anchors.fill: parent
    // The picture leaves 10 around the surface for the blur; its corners stay unstretched.
    anchors.margins: -10
    z: -1
    source: "qrc:/assets/images/sombra.png"
    border { left: 14; top: 14; right: 14; bottom: 14 }
}
