#include "home/wall_gesture.h"

#include <QtMath>

void WallGesture::_wallPointerDown(int id, QPointF position)
{
    _wallPointers.insert(id, position);
    _wallPointerStarts.insert(id, position);
    // The two-finger gesture is measured from where the fingers were when the second one
    // landed; a third finger neither restarts nor ends it.
    if (_wallPointers.size() == 2) {
        _wallMultiTouch = true;
        _wallGestureOrigin = _averageWallPointers();
        _wallOverviewTriggered = false;
    }
}

void WallGesture::_wallPointerMove(int id, QPointF position)
{
    const auto found = _wallPointers.find(id);
    if (found == _wallPointers.end())
        return;
    *found = position;
    if (_wallPointers.size() < 2 || !_wallGestureOrigin || _wallOverviewTriggered)
        return;
    const QPointF shift = _averageWallPointers() - *_wallGestureOrigin;
    if (shift.y() > overviewDistance && shift.y() > overviewSlope * qAbs(shift.x())) {
        _wallOverviewTriggered = true;
        Q_EMIT overviewRequested();
    }
}

void WallGesture::_wallPointerUp(int id, QPointF position)
{
    const bool startKnown = _wallPointerStarts.contains(id);
    const QPointF start = _wallPointerStarts.take(id);
    const QPointF end = _wallPointers.value(id, position);
    const bool alone = _wallPointers.size() == 1 && _wallPointers.contains(id);
    // The state is brought to rest before anyone hears of the swipe, so a slot that feeds
    // pointers of its own finds it consistent.
    _wallPointers.remove(id);
    if (_wallPointers.size() <= 1)
        _wallGestureOrigin.reset();
    const bool multiTouch = _wallMultiTouch;
    if (_wallPointers.isEmpty())
        _wallMultiTouch = false;

    if (multiTouch || !startKnown || !alone)
        return;
    const QPointF shift = end - start;
    if (qAbs(shift.x()) > switchDistance && qAbs(shift.x()) > switchSlope * qAbs(shift.y()))
        Q_EMIT switchRequested(shift.x() > 0 ? swipeVelocity : -swipeVelocity);
}

QPointF WallGesture::_averageWallPointers() const
{
    if (_wallPointers.isEmpty())
        return {};
    QPointF sum;
    for (const QPointF &position : _wallPointers)
        sum += position;
    return sum / qreal(_wallPointers.size());
}
