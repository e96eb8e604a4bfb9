#pragma once

#include <QObject>

// What a coroutine awaits when the object it waits on may be deleted before it answers: the
// first of some signals, or the end of the objects that send them. A signal of a deleted sender
// never comes, and QCoro 0.8 then never resumes the coroutine, while later versions resume it
// into whatever the sender took along. The wait belongs to the awaiting coroutine (a local of
// it), so it is there whenever it resumes:
//
//     ObjectWait wait;
//     wait.endOn(request, &PromptRequest::finished);
//     if (!wait.ended())
//         co_await qCoro(&wait, &ObjectWait::finished);
class ObjectWait : public QObject
{
    Q_OBJECT

public:
    // Ends on `signal` of `sender`, or when `sender` is destroyed.
    template<typename Sender, typename Signal>
    void endOn(Sender *sender, Signal signal)
    {
        connect(sender, signal, this, &ObjectWait::end);
        endOnDestroyed(sender);
    }
    void endOnDestroyed(QObject *object) { connect(object, &QObject::destroyed, this, &ObjectWait::end); }

    [[nodiscard]] bool ended() const { return _ended; }

Q_SIGNALS:
    void finished();

private:
    void end()
    {
        if (_ended)
            return;
        _ended = true;
        Q_EMIT finished();
    }

    bool _ended = false;
};
