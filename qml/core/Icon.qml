import QtQuick
import QtQuick.Controls.impl

// One of the program's line icons (qml/icons), tinted with `color`.
IconImage {
    property string glyph
    property int size: 22

    width: size
    height: size
    source: glyph !== "" ? "qrc:/qt/qml/Oakharbor/icons/" + glyph + ".svg" : ""
    sourceSize: Qt.size(size * 2, size * 2)
    fillMode: Image.PreserveAspectFit
}
