import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor
import Oakharbor.App

// A drop-down of the settings, drawn as the brand's text fields: the label above the choice in
// effect. `entries` are the texts shown; `current` follows the owner's value and a choice only
// asks for it (`chosen`). The model is the number of entries, not their texts: a new model
// resets the choice shown, and the texts change with every change of language.
ComboBox {
    id: control

    property string label
    property var entries: []
    property int current: -1

    signal chosen(int index)

    model: entries.length
    currentIndex: current
    displayText: currentIndex >= 0 && currentIndex < entries.length ? entries[currentIndex] : ""
    implicitHeight: 56
    leftPadding: 14
    rightPadding: 40
    topPadding: 22
    bottomPadding: 8
    Material.foreground: App.brand.onSurface

    onActivated: index => {
        chosen(index)
        // The owner's value decides what shows, also when it refused the choice.
        currentIndex = Qt.binding(() => control.current)
    }

    contentItem: Text {
        text: control.displayText
        color: App.brand.onSurface
        font.pixelSize: 15
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    indicator: Icon {
        x: control.width - width - 14
        y: (control.height - height) / 2
        size: 18
        glyph: "expand"
        color: App.brand.onSurfaceVariant
    }

    background: Rectangle {
        implicitWidth: 200
        radius: App.brand.fieldRadius
        color: App.brand.surface
        border.width: control.activeFocus || control.popup.visible ? 2 : 1
        border.color: control.activeFocus || control.popup.visible ? App.brand.primary : App.brand.outlineVariant

        Text {
            x: control.leftPadding
            y: 6
            text: control.label
            font.pixelSize: 11
            color: control.activeFocus || control.popup.visible ? App.brand.primary : App.brand.onSurfaceVariant
        }
    }

    delegate: ItemDelegate {
        id: entry
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: control.entries[entry.index] ?? ""
            color: entry.index === control.currentIndex ? App.brand.primary : App.brand.onSurface
            font.pixelSize: 15
            font.weight: entry.index === control.currentIndex ? Font.DemiBold : Font.Normal
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: entry.highlighted || entry.hovered
                   ? Qt.rgba(App.brand.onSurface.r, App.brand.onSurface.g, App.brand.onSurface.b, 0.08)
                   : "transparent"
        }
    }

    // Drawn by hand: the style's popup casts its shadow with a shader effect.
    popup: Popup {
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + 16, 360)
        padding: 8
        Material.theme: App.brand.dark ? Material.Dark : Material.Light
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
        }
        background: Rectangle {
            radius: 12
            color: App.brand.surface
            border.color: App.brand.outlineVariant
        }
    }
}
