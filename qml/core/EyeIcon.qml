import QtQuick
import QtQuick.Shapes

// An eye, crossed out while `crossed`: the show/hide toggle of password fields.
Item {
    id: root

    property bool crossed: false
    property color color: "black"

    implicitWidth: 24
    implicitHeight: 24

    Shape {
        anchors.fill: parent
        // Curves need multisampling to look smooth on the hardware renderers.
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: root.color
            strokeWidth: 1.8
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            startX: 2; startY: 12
            PathQuad { x: 22; y: 12; controlX: 12; controlY: 1 }
            PathQuad { x: 2; y: 12; controlX: 12; controlY: 23 }
        }
        ShapePath {
            strokeColor: "transparent"
            fillColor: root.color
            startX: 15.5; startY: 12
            PathArc { x: 8.5; y: 12; radiusX: 3.5; radiusY: 3.5 }
            PathArc { x: 15.5; y: 12; radiusX: 3.5; radiusY: 3.5 }
        }
        ShapePath {
            strokeColor: root.crossed ? root.color : "transparent"
            strokeWidth: 1.8
            capStyle: ShapePath.RoundCap
            startX: 4; startY: 20
            PathLine { x: 20; y: 4 }
        }
    }
}
