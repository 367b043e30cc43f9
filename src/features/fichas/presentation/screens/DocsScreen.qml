import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tezo

// The home page: greeting, what the portal offers, and the four document tiles.
AppPage {
    id: screen
    objectName: "docsScreen"

    AuthProviderRef {
        id: auth
    }

    readonly property string role: auth.notifier?.state.role ?? ""
    readonly property bool isStaff: role === "admin" || role === "interno"

    // The logo holds the leading place, so no drawer button is shown; it has no action.
    leading: Component {
        Image {
            objectName: "homeLogo"
            source: "qrc:/assets/images/tezo.png"
            height: 48
            sourceSize.height: 96
            fillMode: Image.PreserveAspectFit
            Accessible.role: Accessible.Graphic
            Accessible.name: "Tezo"
        }
    }

    // Attached, but nothing on this page opens it.
    drawer: SideMenu {
        frameKey: screen
        interactive: false
    }

    actions: [
        Loader {
            active: screen.isStaff
            visible: active
            sourceComponent: ToolButton {
                objectName: "usersButton"
                icon.source: "qrc:/assets/icons/settings.svg"
                Accessible.name: "Usuarios"
                onClicked: App.router.go("/users")
            }
        },
        ToolButton {
            objectName: "logoutButton"
            icon.source: "qrc:/assets/icons/logout.svg"
            Accessible.name: "Cerrar sesión"
            onClicked: auth.notifier.signOut()
        }
    ]

    DocsView {
        anchors.fill: parent
        razonSocial: auth.notifier?.state.razonSocial ?? ""
    }

    component DocsView: Item {
        id: view
        property string razonSocial

        // The sheets holder lives as long as this page; its messages are relayed even while
        // another page covers this one.
        FichasProviderRef {
            id: fichas
        }
        HolderSnackbar {
            holder: fichas.notifier
            monitor: fichas.notifier?.transfer ?? null
        }

        Column {
            anchors.fill: parent

            Item {
                id: greetingBand
                width: parent.width
                height: view.height / 6
                clip: true
                Image {
                    anchors.fill: parent
                    source: "qrc:/assets/images/portada_negra.png"
                    fillMode: Image.PreserveAspectCrop
                }
                Label {
                    objectName: "greeting"
                    anchors.centerIn: parent
                    width: parent.width - 40
                    height: parent.height - 8
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: "Bienvenido " + view.razonSocial
                    textFormat: Text.PlainText
                    // A long company name goes on a second line or takes a smaller type before
                    // it is cut.
                    wrapMode: Text.WordWrap
                    fontSizeMode: Text.Fit
                    minimumPixelSize: 18
                    elide: Text.ElideRight
                    font.pixelSize: 36
                    // The band is dark.
                    color: "white"
                }
            }

            Item {
                id: descriptionBand
                width: parent.width
                // Its share of the height, or what the paragraph needs at its smallest size.
                height: Math.max(view.height / 6, smallest.implicitHeight + 16)
                Label {
                    id: description
                    objectName: "description"
                    anchors.centerIn: parent
                    width: parent.width - 40
                    height: parent.height - 16
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: 16
                    // A narrow window takes a smaller type rather than spilling onto the tiles.
                    fontSizeMode: Text.Fit
                    minimumPixelSize: smallest.font.pixelSize
                    text: "Aqui podrás encontras todas las herramientas que necesiras, consultar el cátalogo digital cada que requieras, descargar\n"
                          + " imágenes y fichas técnicas de los productos para tus estrategias y fuerza de  venta, así como flayers con descuentos o\n"
                          + " promociones que te ayudarán en redes socuales, eventos o fechas especiales."
                }
                Label {
                    id: smallest
                    visible: false
                    width: description.width
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: 12
                    text: description.text
                }
            }

            Item {
                id: tilesBand
                width: parent.width
                height: view.height - greetingBand.height - descriptionBand.height
                clip: true
                // The four tiles stay in one row: narrower windows get narrower tiles and
                // smaller pictures, a short window smaller pictures.
                readonly property real tileWidth: Math.min(240, (width - 5 * 16) / 4)
                // Titles of one height, so that pictures and buttons line up.
                readonly property real headingHeight: Math.max(tile1.headingNeeds, tile2.headingNeeds, tile3.headingNeeds, tile4.headingNeeds)
                readonly property real chrome: headingHeight + tile1.enterHeight + 2 * tile1.spacing
                readonly property real aspect: Math.max(tile1.aspect, tile2.aspect, tile3.aspect, tile4.aspect)
                readonly property real pictureHeight: Math.max(0, Math.min(270, tileWidth / aspect, height - 24 - chrome))
                Image {
                    anchors.fill: parent
                    source: "qrc:/assets/images/fondo_textura.png"
                    fillMode: Image.PreserveAspectCrop
                }
                Row {
                    id: tiles
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property real gap: Math.max(0, (tilesBand.width - 4 * tilesBand.tileWidth) / 5)
                    x: gap
                    spacing: gap
                    Tile { id: tile1; width: tilesBand.tileWidth; pictureHeight: tilesBand.pictureHeight; headingHeight: tilesBand.headingHeight; title: "Fichas Técnicas"; picture: "fichas"; route: "/download-fichas" }
                    Tile { id: tile2; width: tilesBand.tileWidth; pictureHeight: tilesBand.pictureHeight; headingHeight: tilesBand.headingHeight; title: "Imágenes de productos"; picture: "producto"; route: "/download-images" }
                    Tile { id: tile3; width: tilesBand.tileWidth; pictureHeight: tilesBand.pictureHeight; headingHeight: tilesBand.headingHeight; title: "Flyers"; picture: "promo"; route: "/download-flyers" }
                    Tile { id: tile4; width: tilesBand.tileWidth; pictureHeight: tilesBand.pictureHeight; headingHeight: tilesBand.headingHeight; title: "Facturas"; picture: "documentos"; route: "/facturas" }
                }
            }
        }
    }

    component Tile: Column {
        id: tile
        property string title
        property string picture
        property string route
        property real pictureHeight: 270
        property real headingHeight: heading.implicitHeight
        // Width over height of the picture.
        readonly property real aspect: shown.implicitHeight > 0 ? shown.implicitWidth / shown.implicitHeight : 1
        readonly property real headingNeeds: heading.implicitHeight
        readonly property real enterHeight: enter.height
        spacing: 8

        Label {
            id: heading
            width: tile.width
            height: Math.max(implicitHeight, tile.headingHeight)
            horizontalAlignment: Text.AlignHCenter
            text: tile.title
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.bold: true
            font.pixelSize: 18
        }
        Image {
            id: shown
            anchors.horizontalCenter: parent.horizontalCenter
            height: tile.pictureHeight
            width: height * tile.aspect
            source: "qrc:/assets/images/" + tile.picture + ".png"
            fillMode: Image.PreserveAspectFit
            Accessible.role: Accessible.Graphic
            Accessible.name: tile.title
        }
        Button {
            id: enter
            objectName: "tile:" + tile.route
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, tile.width)
            text: "Entrar Para Descargar"
            highlighted: true
            font.capitalization: Font.MixedCase
            Accessible.name: text + " " + tile.title
            background: Rectangle {
                implicitWidth: 180
                implicitHeight: 40
                radius: 5
                color: enter.down ? Qt.darker(App.colors.primary, 1.15) : App.colors.primary
            }
            contentItem: Label {
                text: enter.text
                font: enter.font
                color: App.colors.onPrimary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: App.router.push(tile.route)
        }
    }
}
