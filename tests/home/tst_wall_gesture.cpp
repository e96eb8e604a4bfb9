// The wall's pointer rules on synthetic pointer sequences: which sequences ask for another
// tab or for the overview, and that every sequence leaves the gesture at rest once all
// pointers are up.
#include "home/wall_gesture.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Step
{
    enum Kind { Down, Move, Up };
    Kind kind;
    int id;
    QPointF position;
};

Step down(int id, qreal x, qreal y)
{
    return { Step::Down, id, { x, y } };
}
Step move(int id, qreal x, qreal y)
{
    return { Step::Move, id, { x, y } };
}
Step up(int id, qreal x, qreal y)
{
    return { Step::Up, id, { x, y } };
}

// One finger from (500, 400) by (dx, dy), lifted where it last moved.
QList<Step> swipe(int id, qreal dx, qreal dy)
{
    return { down(id, 500, 400), move(id, 500 + dx / 2, 400 + dy / 2), move(id, 500 + dx, 400 + dy),
        up(id, 500 + dx, 400 + dy) };
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestWallGesture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sequences_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<qreal>>("switches");
        QTest::addColumn<int>("overviews");

        QTest::newRow("121 left, 40 down: next") << swipe(0, -121, 40) << QList<qreal> { -300 } << 0;
        QTest::newRow("121 right, 40 up: previous") << swipe(0, 121, -40) << QList<qreal> { 300 } << 0;
        QTest::newRow("121 left, 100 down: too steep") << swipe(0, -121, 100) << QList<qreal>() << 0;
        QTest::newRow("151 left, 100 down: flat enough") << swipe(0, -151, 100) << QList<qreal> { -300 } << 0;
        QTest::newRow("120 left: too short") << swipe(0, -120, 0) << QList<qreal>() << 0;
        QTest::newRow("a vertical scroll") << swipe(0, 10, -400) << QList<qreal>() << 0;
        // The swipe ends where the pointer was last seen moving, not where the lift reports.
        QTest::newRow("lift reported elsewhere")
            << QList<Step> { down(0, 500, 400), move(0, 379, 440), up(0, 900, 400) } << QList<qreal> { -300 }
            << 0;
        QTest::newRow("lift without a move")
            << QList<Step> { down(0, 500, 400), up(0, 100, 400) } << QList<qreal>() << 0;
        QTest::newRow("a swipe gone back to its start")
            << QList<Step> { down(0, 500, 400), move(0, 200, 400), move(0, 490, 400), up(0, 490, 400) }
            << QList<qreal>() << 0;

        // Both fingers 91 down and 50 sideways: the mean moves (50, 91).
        const QList<Step> pull { down(0, 100, 100), down(1, 300, 100), move(0, 150, 191), move(1, 350, 191) };
        QTest::newRow("two fingers pull down")
            << pull + QList<Step> { up(0, 150, 191), up(1, 350, 191) } << QList<qreal>() << 1;
        QTest::newRow("two fingers go on pulling: once") << pull
                + QList<Step> { move(0, 150, 400), move(1, 350, 400), up(0, 150, 400), move(1, 350, 700),
                      up(1, 350, 700) } << QList<qreal>() << 1;
        // The finger left down after the pull may swipe as far as it likes.
        QTest::newRow("one finger lifted, the other swipes on")
            << pull + QList<Step> { up(1, 350, 191), move(0, 600, 191), up(0, 600, 191) } << QList<qreal>()
            << 1;
        QTest::newRow("a new pull after both lifted opens again")
            << pull + QList<Step> { up(0, 150, 191), up(1, 350, 191) } + pull
                + QList<Step> { up(0, 150, 191), up(1, 350, 191) }
            << QList<qreal>() << 2;
        QTest::newRow("two fingers 91 down, 80 sideways: too slanted") << QList<Step> { down(0, 100, 100),
            down(1, 300, 100), move(0, 180, 191), move(1, 380, 191), up(0, 180, 191), up(1, 380, 191) }
                                                                       << QList<qreal>() << 0;
        QTest::newRow("two fingers 90 down: too short") << QList<Step> { down(0, 100, 100), down(1, 300, 100),
            move(0, 100, 190), move(1, 300, 190), up(0, 100, 190), up(1, 300, 190) }
                                                        << QList<qreal>() << 0;
        QTest::newRow("two fingers pushed up") << QList<Step> { down(0, 100, 400), down(1, 300, 400),
            move(0, 100, 200), move(1, 300, 200), up(0, 100, 200), up(1, 300, 200) }
                                               << QList<qreal>() << 0;
        // One finger alone cannot open the overview, however far it moves down.
        QTest::newRow("one finger pulls down") << swipe(0, 0, 400) << QList<qreal>() << 0;

        // A second finger at any time spoils the swipe until the screen is free again.
        QTest::newRow("a swipe while the other finger of a pair is down") << QList<Step> { down(0, 500, 400),
            down(1, 700, 400), up(1, 700, 400), move(0, 300, 400), up(0, 300, 400) }
                                                                          << QList<qreal>() << 0;
        QTest::newRow("a swipe after a pair, once all were lifted") << QList<Step> {
            down(0, 500, 400), down(1, 700, 400), up(1, 700, 400), up(0, 500, 400)
        } + swipe(2, -200, 0) << QList<qreal> { -300 } << 0;
        QTest::newRow("two fingers swiping sideways together") << QList<Step> { down(0, 500, 300),
            down(1, 500, 500), move(0, 200, 300), move(1, 200, 500), up(0, 200, 300), up(1, 200, 500) }
                                                               << QList<qreal>() << 0;

        // Pointers the gesture never saw go down (the layer came while they were down) change
        // nothing and do not spoil a real swipe.
        QTest::newRow("a stranger moves and lifts during a swipe") << QList<Step> { down(0, 500, 400),
            move(9, 100, 100), up(9, 100, 100), move(0, 300, 400), up(0, 300, 400) }
                                                                   << QList<qreal> { -300 } << 0;
    }
    void sequences()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<qreal>, switches);
        QFETCH(int, overviews);
        WallGesture gesture;
        QSignalSpy switched(&gesture, &WallGesture::switchRequested);
        QSignalSpy overview(&gesture, &WallGesture::overviewRequested);
        for (const Step &step : std::as_const(steps)) {
            switch (step.kind) {
            case Step::Down:
                gesture._wallPointerDown(step.id, step.position);
                break;
            case Step::Move:
                gesture._wallPointerMove(step.id, step.position);
                break;
            case Step::Up:
                gesture._wallPointerUp(step.id, step.position);
                break;
            }
        }
        QList<qreal> velocities;
        for (const QList<QVariant> &arguments : std::as_const(switched))
            velocities.append(arguments.at(0).toReal());
        QCOMPARE(velocities, switches);
        QCOMPARE(overview.count(), overviews);

        // At rest again.
        QVERIFY(gesture.pointers().isEmpty());
        QVERIFY(gesture.pointerStarts().isEmpty());
        QVERIFY(!gesture.gestureOrigin());
        QVERIFY(!gesture.multiTouch());
    }

    // The pull is measured from where the pair stood when the second finger landed, as the
    // mean of all fingers; a third finger joins the mean without restarting the measure.
    void pullIsMeasuredFromThePair()
    {
        WallGesture gesture;
        QSignalSpy overview(&gesture, &WallGesture::overviewRequested);
        gesture._wallPointerDown(0, { 100, 100 });
        QVERIFY(!gesture.gestureOrigin());
        QVERIFY(!gesture.multiTouch());
        gesture._wallPointerDown(1, { 300, 300 });
        QCOMPARE(gesture.gestureOrigin(), std::optional(QPointF(200, 200)));
        QVERIFY(gesture.multiTouch());

        gesture._wallPointerDown(2, { 200, 500 });
        QCOMPARE(gesture.gestureOrigin(), std::optional(QPointF(200, 200)));
        QCOMPARE(gesture._averageWallPointers(), QPointF(200, 300));
        // The third finger's place alone pulls the mean 100 down, with no sideways shift.
        gesture._wallPointerMove(2, { 200, 500 });
        QCOMPARE(overview.count(), 1);

        gesture._wallPointerUp(2, { 200, 500 });
        QVERIFY(gesture.gestureOrigin());
        gesture._wallPointerUp(1, { 300, 300 });
        QVERIFY(!gesture.gestureOrigin());
        QVERIFY(gesture.multiTouch());
        gesture._wallPointerUp(0, { 100, 100 });
        QVERIFY(!gesture.multiTouch());
    }
};

QTEST_GUILESS_MAIN(TestWallGesture)
#include "tst_wall_gesture.moc"
