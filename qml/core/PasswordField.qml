import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App

// A password entry with an eye button. The text lives in the controller: the field shows it and
// reports edits, so the controller can clear it after use.
BrandTextField {
    id: root

    property bool obscured: true

    signal edited(string value)
    signal toggle()
    signal submitted()

    rightPadding: 48
    echoMode: obscured ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText | Qt.ImhNoAutoUppercase
    onTextEdited: root.edited(text)
    onAccepted: root.submitted()

    ToolButton {
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.NoFocus
        onClicked: root.toggle()
        contentItem: EyeIcon {
            crossed: !root.obscured
            color: App.brand.onSurfaceVariant
        }
        background: null
    }
}
