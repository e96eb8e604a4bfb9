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

    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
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
