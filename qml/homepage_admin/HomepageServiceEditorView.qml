pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App
import Oakharbor.HomepageAdmin

// The form of one dashboard service: container, group, name, the two addresses with their tests,
// description and icon. A box at most 620 pixels wide with Cancel and Preview; on narrow windows
// the whole window, with a top bar and Preview at the bottom.
Item {
    id: root

    required property HomepageServiceEditor editor
    readonly property bool full: root.editor.fullScreen
    readonly property string title: App.strings.text(root.editor.editing ? "edit_service" : "add_service")

    implicitWidth: 620
    implicitHeight: (root.full ? 56 : 0) + fields.implicitHeight + 48 + (root.full ? 76 : 68)

    // The label of a drop-down entry: a catalogue text, or the entry's own text.
    function optionText(entry) {
        return entry.key !== "" ? App.strings.format(entry.key, { icon: entry.value }) : entry.text
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Full screen: the top bar.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            visible: root.full
            color: App.brand.surface

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 16
                spacing: 8
                AdminIconButton {
                    iconName: "close"
                    tint: App.brand.onSurface
                    tooltip: App.strings.text("cancel")
                    onClicked: root.editor.close()
                }
                Label {
                    Layout.fillWidth: true
                    text: root.title
                    elide: Text.ElideRight
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                }
            }
        }

        Flickable {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: fields.implicitHeight + 48
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            onMovementStarted: Qt.inputMethod.hide()
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: fields
                x: 24
                y: 24
                width: body.width - 48
                spacing: 12

                Label {
                    Layout.fillWidth: true
                    visible: !root.full
                    text: root.title
                    elide: Text.ElideRight
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }

                AdminDropDown {
                    objectName: "containerChoice"
                    Layout.fillWidth: true
                    label: App.strings.text("existing_docker_optional")
                    model: root.editor.containerOptions.map(entry => root.optionText(entry))
                    currentIndex: root.editor.containerIndex
                    onActivated: index => root.editor.chooseContainer(index)
                }
                Label {
                    objectName: "containerInherited"
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    visible: root.editor.inheritedFields.includes("container")
                    text: App.strings.text("field_inherited")
                    color: App.brand.onSurfaceVariant
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }

                Label {
                    objectName: "containersUnavailable"
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    visible: root.editor.containersUnavailable !== ""
                    text: App.strings.error(root.editor.containersUnavailable)
                    wrapMode: Text.WordWrap
                    color: App.brand.onSurfaceVariant
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    AdminDropDown {
                        objectName: "groupChoice"
                        Layout.fillWidth: true
                        label: App.strings.text("group")
                        model: root.editor.groups
                        currentIndex: root.editor.groups.indexOf(root.editor.selectedGroup)
                        onActivated: index => root.editor.selectedGroup = root.editor.groups[index]
                    }
                    AdminIconButton {
                        objectName: "createGroupButton"
                        tonal: true
                        iconName: "folder-plus"
                        tint: App.brand.primary
                        tooltip: App.strings.text("create_group")
                        onClicked: root.editor.createGroup()
                    }
                }
                Label {
                    Layout.fillWidth: true
                    visible: root.editor.groups.length === 0
                    text: App.strings.text("create_group_first")
                    color: App.brand.onSurfaceVariant
                    wrapMode: Text.Wrap
                }

                BrandTextField {
                    objectName: "serviceNameField"
                    Layout.fillWidth: true
                    label: App.strings.text("name")
                    text: root.editor.name
                    onTextEdited: root.editor.name = text
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    BrandTextField {
                        objectName: "localAddressField"
                        Layout.fillWidth: true
                        label: App.strings.text("local_service_address")
                        helper: root.editor.inheritedFields.includes("href") ? App.strings.text("field_inherited") : ""
                        text: root.editor.href
                        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        onTextEdited: root.editor.href = text
                    }
                    AdminIconButton {
                        objectName: "testLocalButton"
                        iconName: "network-check"
                        tooltip: App.strings.text("test_local_address")
                        enabled: !root.editor.testing
                        onClicked: {
                            root.forceActiveFocus()
                            root.editor.test("local")
                        }
                    }
                }
                Label {
                    objectName: "localTestResult"
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    visible: root.editor.localTestResult !== ""
                    text: App.strings.error(root.editor.localTestResult)
                    color: App.brand.onSurfaceVariant
                    wrapMode: Text.Wrap
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    BrandTextField {
                        objectName: "remoteAddressField"
                        Layout.fillWidth: true
                        label: App.strings.text("tailscale_https_optional")
                        text: root.editor.remoteHref
                        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        onTextEdited: root.editor.remoteHref = text
                    }
                    AdminIconButton {
                        objectName: "testRemoteButton"
                        iconName: "cloud"
                        tooltip: App.strings.text("test_tailscale_address")
                        enabled: root.editor.canTestRemote
                        onClicked: {
                            root.forceActiveFocus()
                            root.editor.test("remote")
                        }
                    }
                }
                Label {
                    objectName: "remoteTestResult"
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    visible: root.editor.remoteTestResult !== ""
                    text: App.strings.error(root.editor.remoteTestResult)
                    color: App.brand.onSurfaceVariant
                    wrapMode: Text.Wrap
                }

                // Homepage shows a description's line breaks as spaces, but a block scalar in
                // services.yaml holds them: the field keeps them and takes new ones.
                BrandTextArea {
                    objectName: "descriptionField"
                    Layout.fillWidth: true
                    label: App.strings.text("description")
                    helper: root.editor.inheritedFields.includes("description") ? App.strings.text("field_inherited") : ""
                    text: root.editor.description
                    onTextChanged: if (text !== root.editor.description) root.editor.description = text
                }

                AdminDropDown {
                    objectName: "iconChoice"
                    Layout.fillWidth: true
                    label: App.strings.text("homepage_icon")
                    model: root.editor.iconOptions.map(entry => root.optionText(entry))
                    currentIndex: root.editor.iconIndex
                    onActivated: index => root.editor.chooseIcon(index)
                }
                Label {
                    objectName: "iconInherited"
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    visible: root.editor.inheritedFields.includes("icon")
                    text: App.strings.text("field_inherited")
                    color: App.brand.onSurfaceVariant
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }

                Label {
                    objectName: "editorError"
                    Layout.fillWidth: true
                    visible: root.editor.errorMessage !== ""
                    text: App.strings.error(root.editor.errorMessage)
                    color: App.brand.error
                    wrapMode: Text.Wrap
                }
            }
        }

        // Full screen: Preview at the bottom.
        FilledButton {
            Layout.fillWidth: true
            Layout.margins: 16
            visible: root.full
            text: App.strings.text("preview")
            onClicked: root.editor.submit()
        }

        // Box: the actions.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 0
            visible: !root.full
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            OutlinedButton {
                outlined: false
                text: App.strings.text("cancel")
                onClicked: root.editor.close()
            }
            FilledButton {
                objectName: "editorPreview"
                text: App.strings.text("preview")
                onClicked: root.editor.submit()
            }
        }
    }
}
