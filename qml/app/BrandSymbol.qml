import QtQuick
import QtQuick.Shapes
import Oakharbor.App

// The Oakharbor mark: a rounded tile in the brand teal holding a leaf over two harbour waves.
// Drawn with shapes so it stays sharp at every size.
Item {
    id: root

    implicitWidth: 64
    implicitHeight: 64

    readonly property real unit: Math.min(width, height) / 64

    Rectangle {
        anchors.fill: parent
        radius: 16 * root.unit
        gradient: Gradient {
            GradientStop { position: 0; color: "#27D3C2" }
            GradientStop { position: 1; color: "#38BDF8" }
        }
    }

    Shape {
        anchors.fill: parent
        // Curves need multisampling to look smooth on the hardware renderers.
        layer.enabled: true
        layer.samples: 4

        // The leaf.
        ShapePath {
            fillColor: "#071225"
            strokeColor: "transparent"
            startX: 32 * root.unit; startY: 12 * root.unit
            PathQuad { x: 32 * root.unit; y: 40 * root.unit; controlX: 52 * root.unit; controlY: 24 * root.unit }
            PathQuad { x: 32 * root.unit; y: 12 * root.unit; controlX: 12 * root.unit; controlY: 24 * root.unit }
        }
        // Its vein, in the tile colour.
        ShapePath {
            fillColor: "transparent"
            strokeColor: "#27D3C2"
            strokeWidth: 2 * root.unit
            capStyle: ShapePath.RoundCap
            startX: 32 * root.unit; startY: 18 * root.unit
            PathLine { x: 32 * root.unit; y: 38 * root.unit }
        }
        // Two waves.
        ShapePath {
            fillColor: "transparent"
            strokeColor: "#071225"
            strokeWidth: 3.5 * root.unit
            capStyle: ShapePath.RoundCap
            startX: 14 * root.unit; startY: 46 * root.unit
            PathQuad { x: 23 * root.unit; y: 46 * root.unit; controlX: 18.5 * root.unit; controlY: 42 * root.unit }
            PathQuad { x: 32 * root.unit; y: 46 * root.unit; controlX: 27.5 * root.unit; controlY: 50 * root.unit }
            PathQuad { x: 41 * root.unit; y: 46 * root.unit; controlX: 36.5 * root.unit; controlY: 42 * root.unit }
            PathQuad { x: 50 * root.unit; y: 46 * root.unit; controlX: 45.5 * root.unit; controlY: 50 * root.unit }
        }
        ShapePath {
            fillColor: "transparent"
            strokeColor: "#071225"
            strokeWidth: 3.5 * root.unit
            capStyle: ShapePath.RoundCap
            startX: 20 * root.unit; startY: 54 * root.unit
            PathQuad { x: 32 * root.unit; y: 54 * root.unit; controlX: 26 * root.unit; controlY: 50 * root.unit }
            PathQuad { x: 44 * root.unit; y: 54 * root.unit; controlX: 38 * root.unit; controlY: 58 * root.unit }
        }
    }
}
