pragma ComponentBehavior: Bound
import QtQuick
import Oakharbor.Home

// Laid over the page stack on the wall: watches every pointer and feeds the shell's gestures,
// and lets each one through to the page below, which still gets its taps and scrolls.
//
// Each PointHandler follows one pointer with a passive grab: it never accepts the point nor
// takes it away from the item that does. Sibling PointHandlers share out the pointers of a
// multi-touch press among themselves, so there is one per finger that may be down at once.
Item {
    id: root

    required property HomeShell shell

    // Touch ids come from the screen, mouse and pen ids from their own devices; they are kept
    // apart so a mouse button and a finger never count as one pointer.
    function pointerId(point: var): int {
        const device = point.device
        const touch = device && (device.type === PointerDevice.TouchScreen || device.type === PointerDevice.TouchPad)
        return touch ? point.id : -1 - point.id
    }

    function follow(handler: PointHandler) {
        const gesture = root.shell.wallGesture
        const id = pointerId(handler.point)
        if (handler.active) {
            gesture._wallPointerDown(id, handler.point.position)
        } else {
            // A release may land away from the last move; a cancelled pointer reports where
            // it was last seen.
            gesture._wallPointerMove(id, handler.point.position)
            gesture._wallPointerUp(id, handler.point.position)
        }
    }

    function moved(handler: PointHandler) {
        if (handler.active)
            root.shell.wallGesture._wallPointerMove(pointerId(handler.point), handler.point.position)
    }

    // A layer taken away while fingers are down never hears them lift: tell the gestures now,
    // or the next touch would count as a second finger.
    Component.onDestruction: {
        for (const handler of [p0, p1, p2, p3, p4, p5, p6, p7, p8, p9]) {
            if (handler.active)
                root.shell.wallGesture._wallPointerUp(pointerId(handler.point), handler.point.position)
        }
    }

    PointHandler { id: p0; acceptedButtons: Qt.AllButtons; onActiveChanged: root.follow(p0); onPointChanged: root.moved(p0) }
    PointHandler { id: p1; acceptedButtons: Qt.AllButtons; onActiveChanged: root.follow(p1); onPointChanged: root.moved(p1) }
    PointHandler { id: p2; acceptedButtons: Qt.AllButtons; onActiveChanged: root.follow(p2); onPointChanged: root.moved(p2) }
    PointHandler { id: p3; acceptedButtons: Qt.AllButtons; onActiveChanged: root.follow(p3); onPointChanged: root.moved(p3) }
    PointHandler { id: p4; acceptedButtons: Qt.AllButtons; onActiveChanged: root.follow(p4); onPointChanged: root.moved(p4) }
    PointHandler { id: p5; acceptedButtons: Qt.AllButtons; onActiveChanged: root.follow(p5); onPointChanged: root.moved(p5) }
    PointHandler { id: p6; acceptedButtons: Qt.AllButtons; onActiveChanged: root.follow(p6); onPointChanged: root.moved(p6) }
    PointHandler { id: p7; acceptedButtons: Qt.AllButtons; onActiveChanged: root.follow(p7); onPointChanged: root.moved(p7) }
    PointHandler { id: p8; acceptedButtons: Qt.AllButtons; onActiveChanged: root.follow(p8); onPointChanged: root.moved(p8) }
    PointHandler { id: p9; acceptedButtons: Qt.AllButtons; onActiveChanged: root.follow(p9); onPointChanged: root.moved(p9) }
}
