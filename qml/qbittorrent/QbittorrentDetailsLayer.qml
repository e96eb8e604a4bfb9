// The Loader reaches the page through the file scope, so this file keeps the default (unbound)
// component behaviour: Qt 6.4 refuses to instantiate bound inline components in a Loader.
import QtQuick
import Oakharbor
import Oakharbor.App
import Oakharbor.Qbittorrent

// The details page of the torrent opened, over the list, while there is one.
Item {
    id: root

    required property QbittorrentMobilePage page

    visible: root.page.details !== null

    Loader {
        objectName: "detailsLoader"
        anchors.fill: parent
        active: root.page.details !== null
        sourceComponent: Rectangle {
            color: App.brand.background
            QbittorrentDetailsView {
                anchors.fill: parent
                details: root.page.details
                onBack: root.page.closeDetails()
            }
        }
    }
}
