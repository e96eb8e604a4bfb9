pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Oakharbor
import Oakharbor.App
import Oakharbor.Home

// The row of tabs under the toolbar, scrolling sideways, with the new-tab button after it.
Rectangle {
    id: strip

    required property HomeShell shell

    implicitHeight: 48
    color: App.brand.chromeStrip

    ListView {
        id: chips
        objectName: "tabChips"
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(contentWidth, strip.width - 8 - newTab.width - 16)
        height: 36
        orientation: ListView.Horizontal
        spacing: 6
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: strip.shell.tabs
        currentIndex: strip.shell.currentIndex
        highlightFollowsCurrentItem: false
        onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)

        // Moves the chips by `delta` pixels (positive: towards the first tab), within the row.
        function scrollBy(delta: real) {
            cancelFlick();
            const last = originX + contentWidth - width;
            contentX = Math.max(originX, Math.min(last, contentX - delta));
        }

        delegate: AbstractButton {
            id: chip

            required property string tabId
            required property string title
            required property bool isHome
            required property bool current
            // Its page sleeps in the background; showing it wakes it.
            readonly property bool hibernated: strip.shell.hibernation.hibernatedTabs.includes(chip.tabId)

            objectName: "tabChip"
            width: Math.max(120, Math.min(220, label.implicitWidth + 32 + (closer.visible ? 28 : 0) + 20))
            height: 36
            focusPolicy: Qt.NoFocus
            opacity: chip.hibernated ? 0.5 : 1
            onClicked: strip.shell._selectTab(chip.tabId)

            background: Rectangle {
                radius: 9
                color: chip.current ? App.brand.chipCurrent : chip.hovered ? App.brand.chipHover : App.brand.chipBackground
                border.color: chip.current ? App.brand.chromeAccent : App.brand.chromeBorder
                border.width: 1
            }
            contentItem: Item {
                Icon {
                    id: kind
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    size: 16
                    glyph: chip.isHome ? "home" : "globe"
                    color: chip.current ? App.brand.chromeAccent : App.brand.chromeIconDim
                }
                Text {
                    id: label
                    anchors.left: kind.right
                    anchors.leftMargin: 8
                    anchors.right: closer.visible ? closer.left : parent.right
                    anchors.rightMargin: closer.visible ? 2 : 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: chip.current ? App.brand.chromeText : App.brand.chromeTextDim
                    font.pixelSize: 13
                    font.weight: chip.current ? Font.DemiBold : Font.Normal
                }
                AbstractButton {
                    id: closer
                    objectName: "closeTabButton"
                    visible: strip.shell.canCloseTabs
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    focusPolicy: Qt.NoFocus
                    onClicked: strip.shell._closeTab(chip.tabId)
                    background: Rectangle {
                        radius: 6
                        color: closer.hovered ? App.brand.chromeHover : "transparent"
                    }
                    contentItem: Item {
                        Icon {
                            anchors.centerIn: parent
                            size: 14
                            glyph: "close"
                            color: chip.current ? App.brand.chromeIcon : App.brand.chromeIconDim
                        }
                    }
                    BrandToolTip {
                        wanted: parent.hovered
                        pressed: parent.pressed
                        text: App.strings.text("close_tab")
                    }
                }
            }
        }
    }

    // A mouse has only its vertical wheel, and the list alone follows only horizontal turns:
    // both turn the row here, and a touchpad's two-finger swipe moves it by its own pixels.
    MouseArea {
        objectName: "tabWheelArea"
        anchors.fill: chips
        acceptedButtons: Qt.NoButton
        onWheel: wheel => {
            if (chips.contentWidth <= chips.width) {
                wheel.accepted = false;
                return;
            }
            const pixels = wheel.pixelDelta.x !== 0 || wheel.pixelDelta.y !== 0;
            // One notch (120) moves as far as it would scroll a page's lines.
            const notch = Qt.styleHints.wheelScrollLines * 24 / 120;
            const x = pixels ? wheel.pixelDelta.x : wheel.angleDelta.x * notch;
            const y = pixels ? wheel.pixelDelta.y : wheel.angleDelta.y * notch;
            chips.scrollBy(Math.abs(x) > Math.abs(y) ? x : y);
        }
    }

    ToolbarButton {
        id: newTab
        objectName: "newTabButton"
        anchors.left: chips.right
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        iconName: "plus"
        tooltip: App.strings.text("new_tab")
        onClicked: strip.shell._newHomeTab()
    }
}
