import QtQuick
import Oakharbor
import Oakharbor.Core

// The dialog host with the prompt host above it, as the program's root stacks them: a question
// asked from a dialog shows over it.
Item {
    id: root

    required property DialogHost dialogs
    required property PromptService prompts

    DialogHostView {
        anchors.fill: parent
        dialogs: root.dialogs
    }
    PromptHost {
        anchors.fill: parent
        prompts: root.prompts
    }
}
