import QtQuick
import QtQuick.Controls.Material
import Oakharbor

// One field of a form question: a brand text field with an optional unit after the value.
Item {
    id: root

    property string label
    property string initialText
    property string suffix
    property bool numeric: false
    readonly property string value: field.text

    signal submitted

    function focusField() {
        field.forceActiveFocus()
    }

    implicitHeight: field.implicitHeight
    implicitWidth: 240

    BrandTextField {
        id: field
        anchors.left: parent.left
        anchors.right: parent.right
        label: root.label
        text: root.initialText
        rightPadding: 14 + (unit.visible ? unit.implicitWidth + 8 : 0)
        inputMethodHints: root.numeric ? Qt.ImhDigitsOnly : Qt.ImhNone
        validator: root.numeric ? digits : null
        onAccepted: root.submitted()
    }

    RegularExpressionValidator {
        id: digits
        regularExpression: /[0-9]*/
    }

    Label {
        id: unit
        anchors.right: field.right
        anchors.rightMargin: 14
        anchors.verticalCenter: field.verticalCenter
        visible: root.suffix.length > 0
        text: root.suffix
        opacity: 0.7
    }
}
