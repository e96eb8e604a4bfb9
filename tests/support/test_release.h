#pragma once

#include <QObject>

// Holds a test's coroutine at one point until the test lets it go: the coroutine awaits
// `released`. A signal of our own: QObject's own ones carry a private tag argument, and awaiting
// them goes through a cast the undefined behaviour sanitizer refuses.
class TestRelease : public QObject
{
    Q_OBJECT

public:
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};
