import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App

// Covers a page whose service did not answer: what failed, advice for the address, and the two
// ways on (check the address, try again).
Rectangle {
    id: panel

    // The page address and the internal error message of the failed load.
    property string address
    property string errorMessage
    // Catalogue key of the advice for this address.
    property string hintKey
    property bool addressEnabled: true

    signal addressClicked
    signal retryClicked

    color: "#E6080D19"

    // The page below gets no pointer while the panel covers it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, card.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Rectangle {
            id: card
            width: Math.min(panel.width - 48, 520)
            height: column.implicitHeight + 56
            x: (panel.width - width) / 2
            y: Math.max(24, (panel.height - height) / 2)
            radius: App.brand.cardRadius
            color: "#111827"
            border.color: "#263247"

            ColumnLayout {
                id: column
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 28
                spacing: 14

                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    glyph: "cloud-off"
                    size: 56
                    color: App.brand.error
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: App.strings.text("service_unavailable")
                    color: "#F8FAFC"
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "errorText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: App.strings.error(panel.errorMessage)
                    color: "#CBD5E1"
                    font.pixelSize: 15
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: panel.hintKey !== "" ? App.strings.text(panel.hintKey) : ""
                    color: "#94A3B8"
                    font.pixelSize: 13
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 6
                    spacing: 12
                    OutlinedButton {
                        objectName: "addressButton"
                        iconName: "settings"
                        text: App.strings.text("address")
                        enabled: panel.addressEnabled
                        onClicked: panel.addressClicked()
                    }
                    FilledButton {
                        objectName: "retryButton"
                        iconName: "refresh"
                        text: App.strings.text("retry")
                        onClicked: panel.retryClicked()
                    }
                }
            }
        }
    }
}
