/*
 * Keeps each shown notice together with its handler, so that a test can read the texts and play
 * the user's click later.
 */
#pragma once

#include "platform/desktop_notifications.h"

#include <QList>

// DesktopNotifications for tests: keeps every notice; click() runs one's handler.
class FakeDesktopNotifications final : public DesktopNotifications
{
public:
    struct Notice
    {
        QString title;
        QString body;
        std::function<void()> onClicked;
    };

    void show(const QString &title, const QString &body, std::function<void()> onClicked) override
    {
        _notices.append({ title, body, std::move(onClicked) });
    }

    [[nodiscard]] const QList<Notice> &notices() const { return _notices; }
    // `index` counts from 0 in the order of the show() calls and must be below notices().size().
    void click(qsizetype index) const
    {
        // Calling an empty std::function would throw std::bad_function_call.
        if (_notices.at(index).onClicked)
            _notices.at(index).onClicked();
    }

private:
    QList<Notice> _notices;
};
