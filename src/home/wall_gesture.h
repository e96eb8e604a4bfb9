#pragma once

#include <QMap>
#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The touch gestures of the wall display, without any drawing: a one-finger horizontal swipe
// asks for the neighbouring tab, two fingers moving down together ask for the tab overview.
// A pointer layer over the pages feeds it every pointer (touch and mouse) while letting the
// pointers through to the page, so the page scrolls and taps as usual.
//
// Positions are logical pixels relative to the page area (the whole screen on the wall).
// A cancelled pointer is reported as lifted. The state is kept across leaving and re-entering
// wall mode: it comes back to rest with the next pointer ups.
class WallGesture : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the home shell")

public:
    // Thresholds in logical pixels. A swipe must be clearly horizontal, the overview's pull
    // clearly downwards, so a page scrolled by a finger does not switch tabs by accident.
    static constexpr qreal switchDistance = 120;
    static constexpr qreal switchSlope = 1.5;
    static constexpr qreal overviewDistance = 90;
    static constexpr qreal overviewSlope = 1.25;
    // What a swipe reports as its velocity: positive to the right, negative to the left.
    static constexpr qreal swipeVelocity = 300;

    using QObject::QObject;

    Q_INVOKABLE void _wallPointerDown(int id, QPointF position);
    Q_INVOKABLE void _wallPointerMove(int id, QPointF position);
    // Also for a cancelled pointer.
    Q_INVOKABLE void _wallPointerUp(int id, QPointF position);

    // The mean position of the pointers now down; (0, 0) when there is none.
    [[nodiscard]] QPointF _averageWallPointers() const;

    [[nodiscard]] const QMap<int, QPointF> &pointers() const { return _wallPointers; }
    [[nodiscard]] const QMap<int, QPointF> &pointerStarts() const { return _wallPointerStarts; }
    [[nodiscard]] const std::optional<QPointF> &gestureOrigin() const { return _wallGestureOrigin; }
    [[nodiscard]] bool overviewTriggered() const { return _wallOverviewTriggered; }
    [[nodiscard]] bool multiTouch() const { return _wallMultiTouch; }

Q_SIGNALS:
    // A one-finger swipe: `velocity` is swipeVelocity to the right, -swipeVelocity to the left.
    void switchRequested(qreal velocity);
    // Two fingers pulled down; once per two-finger gesture.
    void overviewRequested();

private:
    // Pointers now down, with their latest position.
    QMap<int, QPointF> _wallPointers;
    // Where each pointer went down.
    QMap<int, QPointF> _wallPointerStarts;
    // The mean position when the second pointer went down.
    std::optional<QPointF> _wallGestureOrigin;
    // The current two-finger gesture has opened the overview already.
    bool _wallOverviewTriggered = false;
    // More than one pointer has been down since the screen was last free of pointers: the
    // remaining finger of a two-finger gesture must not switch tabs when it is lifted.
    bool _wallMultiTouch = false;
};
