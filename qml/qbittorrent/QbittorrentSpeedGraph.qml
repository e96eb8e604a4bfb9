import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Oakharbor.App

// The server's global download and upload speed of the last ten minutes: two lines over a
// shared scale, newest on the right, with the current speeds beside them.
Rectangle {
    id: graph
    // [{age, down, up}], oldest first (QbittorrentMobilePage.speedHistory).
    property var samples: []
    property string downloadRate
    property string uploadRate
    readonly property real span: 600 // seconds
    readonly property color downColor: App.brand.primary
    readonly property color upColor: App.brand.dark ? "#f0a860" : "#b35c00"

    implicitHeight: 72
    radius: 12
    color: App.brand.surface
    border.color: App.brand.outlineVariant
    onSamplesChanged: plot.requestPaint()

    RowLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 12

        ColumnLayout {
            spacing: 2
            Label {
                objectName: "downloadRate"
                text: "↓ " + graph.downloadRate
                color: graph.downColor
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "uploadRate"
                text: "↑ " + graph.uploadRate
                color: graph.upColor
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Label {
                text: App.strings.text("qb_speed_last_minutes")
                color: App.brand.onSurfaceVariant
                font.pixelSize: 11
            }
        }

        Canvas {
            id: plot
            objectName: "speedPlot"
            Layout.fillWidth: true
            Layout.fillHeight: true
            renderStrategy: Canvas.Immediate
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                ctx.strokeStyle = App.brand.divider;
                ctx.lineWidth = 1;
                ctx.beginPath();
                ctx.moveTo(0, height - 0.5);
                ctx.lineTo(width, height - 0.5);
                ctx.stroke();
                const points = graph.samples;
                if (points.length < 2)
                    return;
                let top = 1;
                for (let i = 0; i < points.length; ++i)
                    top = Math.max(top, points[i].down, points[i].up);
                const line = (key, colour) => {
                    ctx.strokeStyle = colour;
                    ctx.lineWidth = 2;
                    ctx.beginPath();
                    for (let i = 0; i < points.length; ++i) {
                        const x = width * (1 - Math.min(points[i].age, graph.span) / graph.span);
                        const y = height - 2 - (height - 4) * points[i][key] / top;
                        if (i === 0)
                            ctx.moveTo(x, y);
                        else
                            ctx.lineTo(x, y);
                    }
                    ctx.stroke();
                };
                line("up", graph.upColor);
                line("down", graph.downColor);
            }
        }
    }
}
