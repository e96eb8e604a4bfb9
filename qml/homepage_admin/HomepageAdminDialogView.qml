// The Loader below reaches its components through the file scope, so this file keeps the default
// (unbound) component behaviour: Qt 6.4 refuses to instantiate bound inline components in a Loader.
import QtQuick
import Oakharbor
import Oakharbor.Core
import Oakharbor.HomepageAdmin

// The dialogs of the dashboard administration, for the dialog host: the view that fits the
// dialog's controller, at that view's own size. Draws nothing for any other dialog.
Item {
    id: root

    required property DialogController dialog

    // Set once the dialog has closed: its view goes at once, before its controller is deleted
    // (later), so no binding of the view ever reads a controller that is gone.
    property bool shut: false

    // The box keeps its size while it fades out empty.
    implicitWidth: 0
    implicitHeight: 0
    Binding on implicitWidth {
        when: loader.item !== null
        value: loader.implicitWidth
        restoreMode: Binding.RestoreNone
    }
    Binding on implicitHeight {
        when: loader.item !== null
        value: loader.implicitHeight
        restoreMode: Binding.RestoreNone
    }

    Connections {
        target: root.dialog
        function onClosed() {
            root.shut = true
        }
    }

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        active: root.dialog !== null && !root.shut
        sourceComponent: (root.dialog as HomepageServiceEditor) !== null ? editorView
                       : (root.dialog as HomepageGroupDialog) !== null ? groupView
                       : (root.dialog as HomepageOrderDialog) !== null ? orderView
                       : (root.dialog as HomepageBackupDialog) !== null ? backupView
                       : (root.dialog as HomepageAgentSetupDialog) !== null ? setupView : null
    }

    Component {
        id: editorView
        HomepageServiceEditorView {
            editor: root.dialog as HomepageServiceEditor
        }
    }
    Component {
        id: groupView
        HomepageGroupDialogView {
            dialog: root.dialog as HomepageGroupDialog
        }
    }
    Component {
        id: orderView
        HomepageOrderDialogView {
            dialog: root.dialog as HomepageOrderDialog
        }
    }
    Component {
        id: backupView
        HomepageBackupDialogView {
            dialog: root.dialog as HomepageBackupDialog
        }
    }
    Component {
        id: setupView
        HomepageAgentSetupDialogView {
            dialog: root.dialog as HomepageAgentSetupDialog
        }
    }
}
