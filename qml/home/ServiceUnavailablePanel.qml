import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Home

// Covers a page whose service did not answer: what failed, advice for the address, and the two
// ways on (check the address, try again). When the page's certificate was refused it shows that
// certificate instead of the advice, and the action that trusts it for the page's origin.
Rectangle {
    id: panel

    // The page address and the internal error message of the failed load.
    property string address
    property string errorMessage
    // Catalogue key of the advice for this address.
    property string hintKey
    property bool addressEnabled: true
    // The refused certificate of the current page, if any.
    property CertificateTrust certificates: null
    readonly property bool certificateShown: panel.certificates !== null && panel.certificates.refused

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
                    glyph: panel.certificateShown ? "padlock" : "cloud-off"
                    size: 56
                    color: App.brand.error
                }
                Text {
                    objectName: "panelTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: !panel.certificateShown ? App.strings.text("service_unavailable")
                        : App.strings.text(panel.certificates.changed ? "certificate_changed" : "certificate_untrusted")
                    color: "#F8FAFC"
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "errorText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: !panel.certificateShown ? App.strings.error(panel.errorMessage)
                        : App.strings.text(panel.certificates.changed ? "certificate_changed_detail"
                                                                      : "certificate_untrusted_detail")
                    color: "#CBD5E1"
                    font.pixelSize: 15
                }
                Text {
                    Layout.fillWidth: true
                    visible: !panel.certificateShown
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: panel.hintKey !== "" ? App.strings.text(panel.hintKey) : ""
                    color: "#94A3B8"
                    font.pixelSize: 13
                }
                // The certificate: to whom, how long, and its fingerprint (with the one trusted
                // before when it changed), for the user to compare with the service's own.
                ColumnLayout {
                    objectName: "certificateDetails"
                    Layout.fillWidth: true
                    visible: panel.certificateShown
                    spacing: 4

                    component Caption: Text {
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        wrapMode: Text.Wrap
                        color: "#94A3B8"
                        font.pixelSize: 12
                    }
                    component Value: Text {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        color: "#E2E8F0"
                        font.pixelSize: 14
                    }

                    Caption {
                        text: App.strings.text("certificate_subject")
                    }
                    Value {
                        text: panel.certificateShown ? panel.certificates.subject : ""
                    }
                    Caption {
                        text: panel.certificateShown ? App.strings.format("certificate_validity", {
                                                                              "from": panel.certificates.validFrom,
                                                                              "until": panel.certificates.validUntil
                                                                          }) : ""
                    }
                    Caption {
                        text: App.strings.text("certificate_fingerprint")
                    }
                    Value {
                        objectName: "certificateFingerprint"
                        text: panel.certificateShown ? panel.certificates.fingerprint : ""
                        font.family: "monospace"
                    }
                    Caption {
                        visible: panel.certificateShown && panel.certificates.changed
                        text: App.strings.text("certificate_previous_fingerprint")
                    }
                    Value {
                        objectName: "previousFingerprint"
                        visible: panel.certificateShown && panel.certificates.changed
                        text: panel.certificateShown ? panel.certificates.previousFingerprint : ""
                        font.family: "monospace"
                        color: "#94A3B8"
                    }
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
                OutlinedButton {
                    id: trustButton
                    objectName: "trustCertificateButton"
                    Layout.fillWidth: true
                    visible: panel.certificateShown && panel.certificates.canTrust
                    // The origin can be long: the text wraps rather than leave the button.
                    implicitHeight: Math.max(44, trustLabel.implicitHeight + 20)
                    text: panel.certificateShown ? App.strings.format("certificate_trust_for", {
                                                                          "origin": panel.certificates.origin
                                                                      }) : ""
                    onClicked: panel.certificates.trustCurrent()
                    contentItem: RowLayout {
                        spacing: 8
                        Icon {
                            glyph: "padlock"
                            size: 18
                            color: App.brand.primary
                        }
                        Text {
                            id: trustLabel
                            Layout.fillWidth: true
                            text: trustButton.text
                            font: trustButton.font
                            wrapMode: Text.Wrap
                            color: App.brand.primary
                        }
                    }
                }
            }
        }
    }
}
