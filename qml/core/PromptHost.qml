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
        // Questions answered while they waited (dismissed, or gone with the screen that asked)
        // are not shown at all.
        while (queue.length > 0 && (!queue[0] || queue[0].answered))
            queue.splice(0, 1)
        if (dialog.visible || queue.length === 0)
            return
        dialog.request = queue[0]
        queue.splice(0, 1)
        textField.text = dialog.request.text
        textArea.text = dialog.request.text
        check.checked = false
        formFields.model = dialog.request.kind === PromptRequest.Form ? dialog.request.fields : []
        choices.currentIndex = dialog.request.selectedIndex
        dialog.open()
    }

    // The texts of the form's fields, in order.
    function formTexts() {
        const texts = []
        for (let i = 0; i < formFields.count; ++i)
            texts.push(formFields.itemAt(i).value)
        return texts
    }

    Connections {
        target: root.prompts
        function onRequested(request) {
            root.queue.push(request)
            root.showNext()
        }
    }

    // The question on screen was answered elsewhere: its box goes, instead of staying empty over
    // the window.
    Connections {
        target: dialog.request
        function onFinished() {
            dialog.request = null
            dialog.close()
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
            // Read before the request goes: the list of choices is its model, and losing it
            // resets the current index.
            const chosen = choices.currentIndex
            request = null
            if (!r)
                return
            if (r.kind === PromptRequest.ChooseOne)
                r.accept(chosen)
            else if (r.kind === PromptRequest.Text)
                r.accept(r.multiline ? textArea.text : textField.text)
            else if (r.kind === PromptRequest.Form)
                r.accept(root.formTexts())
            else if (r.checkLabel.length > 0)
                r.accept(check.checked)
            else
                r.accept()
        }
        onRejected: {
            const r = request
            request = null
            if (r)
                r.reject()
        }
        onClosed: {
            textField.text = ""
            textArea.text = ""
            formFields.model = []
            root.showNext()
        }
        onOpened: {
            if (request && request.acceptFocused)
                acceptButton.forceActiveFocus()
            else if (textField.visible)
                textField.forceActiveFocus()
            else if (textArea.visible)
                textArea.forceActiveFocus()
            else if (formFields.count > 0)
                formFields.itemAt(0).focusField()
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
                visible: dialog.request !== null && dialog.request.kind === PromptRequest.Text && !dialog.request.multiline
                echoMode: dialog.request && dialog.request.secret ? TextInput.Password : TextInput.Normal
                onAccepted: dialog.accept()
            }
            // Two to five lines, then it scrolls.
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(textArea.implicitHeight, 2 * textArea.font.pixelSize * 1.5 + 24),
                                                 5 * textArea.font.pixelSize * 1.5 + 24)
                visible: dialog.request !== null && dialog.request.kind === PromptRequest.Text && dialog.request.multiline
                TextArea {
                    id: textArea
                    wrapMode: TextEdit.Wrap
                }
            }
            CheckBox {
                id: check
                Layout.fillWidth: true
                visible: dialog.request !== null && dialog.request.kind === PromptRequest.Confirm
                         && dialog.request.checkLabel.length > 0
                text: dialog.request ? App.strings.text(dialog.request.checkLabel) : ""
            }
            // A form's fields; the dialog scrolls when they do not fit.
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(formColumn.implicitHeight, root.height * 0.6)
                visible: formFields.count > 0
                contentWidth: availableWidth
                ColumnLayout {
                    id: formColumn
                    width: parent.width
                    spacing: 8
                    Repeater {
                        id: formFields
                        delegate: PromptFormField {
                            required property var modelData
                            Layout.fillWidth: true
                            label: App.strings.text(modelData.label)
                            initialText: modelData.text
                            suffix: modelData.suffix
                            numeric: modelData.numeric
                            onSubmitted: dialog.accept()
                        }
                    }
                }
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
