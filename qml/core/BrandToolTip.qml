import QtQuick
import QtQuick.Controls.Material
import Oakharbor.App

// The program's tooltip. It is the only label of an icon button, so it is drawn in the brand's
// tooltip colours, which are far apart in both themes; it sits beside its control (under it,
// or above it when there is no room below) and never over it; pressing the control puts it away
// until the pointer leaves; and a dialog or a question that opens above the control hides it.
ToolTip {
    id: tip

    // Whether the control asks for it: usually its `hovered`.
    property bool wanted: false
    // The control's `pressed`, where it has one.
    property bool pressed: false

    property bool _dismissed: false
    property int _depthWhenWanted: -1

    onWantedChanged: {
        _dismissed = false;
        _depthWhenWanted = wanted ? App.modalDepth : -1;
    }
    onPressedChanged: {
        if (pressed)
            _dismissed = true;
    }

    visible: wanted && !_dismissed && text !== "" && _depthWhenWanted === App.modalDepth
    delay: App.brand.tooltipDelay
    x: parent ? Math.round((parent.width - implicitWidth) / 2) : 0
    y: parent ? parent.height + 6 : 0
    margins: 6

    contentItem: Text {
        text: tip.text
        font: tip.font
        wrapMode: Text.Wrap
        color: App.brand.tooltipText
    }
    background: Rectangle {
        radius: 6
        color: App.brand.tooltipBackground
    }
}
