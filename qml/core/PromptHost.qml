pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.Core

// Shows the questions of the prompt service as Material dialogs, one at a time, and answers
// them. Controllers never open dialogs themselves; they await the service.
Item {
    id: root

    required property PromptService prompts
    // A plain array: Qt 6.4 list properties have no splice().
    property var queue: []

    function showNext() {
        if (dialog.visible || queue.length === 0)
            return
        dialog.request = queue[0]
        queue.splice(0, 1)
        textField.text = dialog.request.text
        choices.currentIndex = dialog.request.selectedIndex
        dialog.open()
    }

    Connections {
        target: root.prompts
        function onRequested(request) {
            root.queue.push(request)
            root.showNext()
        }
    }

    Dialog {
        id: dialog

        property PromptRequest request

        anchors.centerIn: parent
        width: Math.min(root.width - 32, 480)
        modal: true
        title: request ? App.strings.text(request.title) : ""
        // Popups live in the window's overlay, outside the brand frame: the theme is set here.
        Material.theme: App.brand.dark ? Material.Dark : Material.Light
        Material.primary: App.brand.primary
        Material.accent: App.brand.primary
        Material.foreground: App.brand.onSurface
        Material.background: App.brand.surface
        background: Rectangle {
            radius: App.brand.cardRadius
            color: App.brand.surface
            border.color: App.brand.cardOutline
        }

        onAccepted: {
            const r = request
            request = null
            if (!r)
                return
            if (r.kind === PromptRequest.ChooseOne)
                r.accept(choices.currentIndex)
            else if (r.kind === PromptRequest.Text)
                r.accept(textField.text)
            else
                r.accept()
        }
        onRejected: {
            const r = request
            request = null
            if (r)
                r.reject()
        }
        onOpened: {
            if (request && request.acceptFocused)
                acceptButton.forceActiveFocus()
        }
        onClosed: {
            textField.text = ""
            root.showNext()
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 12

            // Long messages (release notes) scroll inside the dialog. Plain text: a message may
            // carry text from outside, which must never be read as markup.
            Flickable {
                id: messageScroll
                readonly property real maxHeight: Math.max(120, root.height - 280)
                // Measured at full width, so that the room kept for the scroll bar cannot feed back.
                readonly property bool scrolls: messageMeasure.implicitHeight > maxHeight
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(messageLabel.implicitHeight, maxHeight)
                visible: messageLabel.text.length > 0
                contentHeight: messageLabel.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: messageScroll.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                Label {
                    id: messageMeasure
                    visible: false
                    width: messageScroll.width
                    text: messageLabel.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                Label {
                    id: messageLabel
                    width: messageScroll.width - (messageScroll.scrolls ? 16 : 0)
                    text: dialog.request ? App.strings.text(dialog.request.message) : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
            }
            TextField {
                id: textField
                Layout.fillWidth: true
                visible: dialog.request !== null && dialog.request.kind === PromptRequest.Text
                echoMode: dialog.request && dialog.request.secret ? TextInput.Password : TextInput.Normal
                onAccepted: dialog.accept()
            }
            ListView {
                id: choices
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(contentHeight, 320)
                visible: dialog.request !== null && dialog.request.kind === PromptRequest.ChooseOne
                clip: true
                model: dialog.request ? dialog.request.options : []
                // Choosing an option answers at once, as a simple dialog does.
                delegate: ItemDelegate {
                    id: option
                    required property int index
                    required property string modelData
                    readonly property string detail: dialog.request && index < dialog.request.optionDetails.length
                                                     ? dialog.request.optionDetails[index] : ""
                    width: ListView.view.width
                    highlighted: index === choices.currentIndex
                    contentItem: Column {
                        Label {
                            width: parent.width
                            text: option.modelData
                            elide: Text.ElideRight
                        }
                        Label {
                            width: parent.width
                            visible: text.length > 0
                            text: option.detail
                            elide: Text.ElideMiddle
                            opacity: 0.7
                            font.pixelSize: 12
                        }
                    }
                    onClicked: {
                        choices.currentIndex = index
                        dialog.accept()
                    }
                }
            }
        }

        // The style's header paints square top corners over the rounded card: a plain title,
        // with the request's icon above it when it has one.
        header: Column {
            visible: dialog.title.length > 0
            padding: 24
            bottomPadding: 0
            spacing: 12

            Icon {
                visible: dialog.request !== null && dialog.request.icon !== ""
                glyph: dialog.request ? dialog.request.icon : ""
                size: 28
                color: App.brand.primary
            }
            Label {
                width: dialog.width - 48
                text: dialog.title
                elide: Label.ElideRight
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
        }

        footer: DialogButtonBox {
            background: null
            alignment: Qt.AlignRight
            OutlinedButton {
                outlined: false
                visible: !(dialog.request && dialog.request.kind === PromptRequest.Message)
                text: dialog.request && dialog.request.rejectText.length > 0 ? App.strings.text(dialog.request.rejectText)
                                                                              : App.strings.text("cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            FilledButton {
                id: acceptButton
                objectName: "promptAccept"
                // A focused button takes Space; Enter answers too.
                Keys.onReturnPressed: dialog.accept()
                Keys.onEnterPressed: dialog.accept()
                text: dialog.request && dialog.request.acceptText.length > 0 ? App.strings.text(dialog.request.acceptText)
                      : dialog.request && dialog.request.kind === PromptRequest.Message ? App.strings.text("close")
                      : App.strings.text("confirm")
                iconName: dialog.request ? dialog.request.acceptIcon : ""
                visible: !(dialog.request && dialog.request.kind === PromptRequest.ChooseOne)
                fill: dialog.request && dialog.request.destructive ? App.brand.error : App.brand.primary
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }
}
