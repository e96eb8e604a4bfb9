#pragma once

#include "core/clock.h"
#include "core/prompt_service.h"
#include "update/public_update_service.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

class AppStrings;
class ExternalBrowser;
class HttpClient;
class QSettings;

// Completes once: the end of one check, which the calls that joined it wait for. They hold it
// themselves, so that it still completes when the gate goes away first.
class UpdateCheckCompletion : public QObject
{
    Q_OBJECT

public:
    void complete()
    {
        if (_done)
            return;
        _done = true;
        Q_EMIT completed();
    }
    [[nodiscard]] bool isDone() const { return _done; }

Q_SIGNALS:
    void completed();

private:
    bool _done = false;
};

// Sits at the root of the screen tree and shows its child unchanged. Its only work: check the
// release manifest once shortly after start (at most every 12 hours), again whenever the user
// asks, and announce a newer release in a dialog that leads to the download page.
//
// It writes its three keys of the settings store itself ("public_update_last_check",
// "public_update_deferred_build", "public_update_defer_until").
class PublicUpdateGate : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the composition root")
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    struct Services
    {
        QSettings *preferences = nullptr;
        PromptService *prompts = nullptr;
        AppStrings *strings = nullptr;
        ExternalBrowser *browser = nullptr;
        const Clock *clock = &Clock::system();
        // Options of the service of each check (the site, the time limit, the package).
        PublicUpdateService::Options service;
        // Between two automatic checks, and how long "Later" silences a build.
        std::chrono::milliseconds checkInterval { std::chrono::hours(12) };
        std::chrono::milliseconds deferral { std::chrono::hours(24) };
    };

    explicit PublicUpdateGate(Services services, QObject *parent = nullptr);
    ~PublicUpdateGate() override;

    // The view calls this once the first frame is on screen: the first call starts the
    // automatic check, later calls do nothing.
    Q_INVOKABLE void start();
    // Makes this gate the one `checkNow` finds from `holder` and the objects below it (the view
    // attaches it to its window, where every dialog of the program is shown).
    Q_INVOKABLE void attach(QObject *holder);

    // Runs the check of the gate attached to `context` or to its nearest ancestor, as one the
    // user asked for, and returns when it has ended; returns at once without such a gate.
    static QCoro::Task<> checkNow(QObject *context);

    // One check. A call while a check runs joins it: a manual one makes the running check
    // manual (it then reports its result) and returns when it ends. Never fails.
    QCoro::Task<> check(bool manual = false);
    // The short result dialog with the text of `key`; returns when it is closed.
    QCoro::Task<> _message(const QString &key);
    // The update dialog for `update`: Download accepts it, Later rejects it.
    [[nodiscard]] PromptRequest::Question _updateQuestion(const PublicUpdate &update) const;

    [[nodiscard]] bool running() const { return _running; }
    [[nodiscard]] bool started() const { return _started; }

Q_SIGNALS:
    void runningChanged();

private:
    QCoro::Task<> _run();
    // Still shown: not destroyed, and not being destroyed. Static: a check that resumes after
    // the gate went must not call a member of it to find out.
    [[nodiscard]] static bool _shown(const QPointer<PublicUpdateGate> &guard);
    [[nodiscard]] QString _text(const QString &key) const;

    Services _services;
    bool _started = false;
    bool _running = false;
    bool _manual = false;
    bool _disposing = false;
    std::shared_ptr<UpdateCheckCompletion> _completion;
    // Shared with the running check, which may outlive the gate.
    std::shared_ptr<HttpClient> _client;
    std::shared_ptr<PublicUpdateService> _service;
    QPointer<QObject> _holder;
};

// The small button through which the user asks for a check: an update icon that turns into a
// progress circle while its check runs. Its action is the check to run; by default the check
// of the gate attached to `context` (the window the button is shown in).
class PublicUpdateCheckButton : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(QObject *context READ context WRITE setContext NOTIFY contextChanged)

public:
    using Action = std::function<QCoro::Task<>()>;

    explicit PublicUpdateCheckButton(QObject *parent = nullptr);
    explicit PublicUpdateCheckButton(Action action, QObject *parent = nullptr);

    [[nodiscard]] bool checking() const { return _checking; }
    [[nodiscard]] QObject *context() const { return _context; }
    void setContext(QObject *context);

    // A press while not checking runs the action; the view disables the button meanwhile.
    Q_INVOKABLE void press();
    // The same, awaitable; a failure of the action is passed on once checking is cleared.
    QCoro::Task<> _press();

Q_SIGNALS:
    void checkingChanged();
    void contextChanged();

private:
    void _setChecking(bool checking);

    Action _action;
    QPointer<QObject> _context;
    bool _checking = false;
};
