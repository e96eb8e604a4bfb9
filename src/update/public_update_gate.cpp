#include "update/public_update_gate.h"

#include "app/app_strings.h"
#include "core/http_client.h"
#include "platform/external_browser.h"
#include "services/app_storage.h"

#include <QCoroSignal>
#include <QVariant>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The dynamic property of the object a gate is attached to.
constexpr const char *gateProperty = "_oakharborPublicUpdateGate";

// `available` also falls to the default: `_run` asks for this key only when there is no update to
// offer, so such a result reads as unavailable.
QString resultKey(UpdateStatus status)
{
    switch (status) {
    case UpdateStatus::current:
        return u"update_current"_s;
    case UpdateStatus::incompatible:
        return u"update_incompatible"_s;
    default:
        return u"update_unavailable"_s;
    }
}

} // namespace

PublicUpdateGate::PublicUpdateGate(Services services, QObject *parent)
    : QObject(parent)
    , _services(std::move(services))
{
}

PublicUpdateGate::~PublicUpdateGate()
{
    // Set before the service is closed. QPointers to this gate are cleared only in QObject's
    // destructor, after this body, so until then the flag alone tells a resumed check to stop.
    _disposing = true;
    // Another gate may have attached itself to the same holder since; its entry must stay.
    if (_holder && _holder->property(gateProperty).value<PublicUpdateGate *>() == this)
        _holder->setProperty(gateProperty, QVariant());
    // Closing the client ends the running request at once; the check sees that the gate is
    // going and stops without touching it.
    if (_service)
        _service->close();
    // The stopped check returns before its own `complete()`, so the calls that joined it would
    // otherwise wait forever.
    if (_completion)
        _completion->complete();
}

void PublicUpdateGate::start()
{
    if (_started)
        return;
    _started = true;
    QCoro::connect(check(false), this, [] {});
}

void PublicUpdateGate::attach(QObject *holder)
{
    // Moving to another holder withdraws the entry on the old one, unless another gate has
    // replaced it there.
    if (_holder && _holder != holder && _holder->property(gateProperty).value<PublicUpdateGate *>() == this)
        _holder->setProperty(gateProperty, QVariant());
    _holder = holder;
    if (holder)
        holder->setProperty(gateProperty, QVariant::fromValue(this));
}

QCoro::Task<> PublicUpdateGate::checkNow(QObject *context)
{
    // A missing or cleared property converts to a null pointer, so the walk goes on to the parent.
    // It ends at the first gate found, or after the topmost object.
    for (QObject *object = context; object; object = object->parent()) {
        if (auto *gate = object->property(gateProperty).value<PublicUpdateGate *>()) {
            co_await gate->check(true);
            co_return;
        }
    }
}

bool PublicUpdateGate::_shown(const QPointer<PublicUpdateGate> &guard)
{
    return guard && !guard->_disposing;
}

QString PublicUpdateGate::_text(const QString &key) const
{
    // Without a string table the key itself is shown.
    if (!_services.strings)
        return key;
    const QString host = _services.service.site ? _services.service.site->authority() : QString();
    return _services.strings->format(key, { { u"host"_s, host } });
}

QCoro::Task<> PublicUpdateGate::check(bool manual)
{
    QPointer guard(this);
    if (_running) {
        // One check at a time: a press during the start-up check waits for that check, which
        // now reports its result.
        if (manual) {
            _manual = true;
            const std::shared_ptr<UpdateCheckCompletion> completion = _completion;
            if (completion && !completion->isDone())
                co_await qCoro(completion.get(), &UpdateCheckCompletion::completed);
        }
        co_return;
    }
    _running = true;
    _manual = manual;
    _completion = std::make_shared<UpdateCheckCompletion>();
    Q_EMIT runningChanged();

    co_await _run();
    if (!_shown(guard))
        co_return;

    if (_service)
        _service->close();
    _service.reset();
    _client.reset();
    _running = false;
    _manual = false;
    const std::shared_ptr<UpdateCheckCompletion> completion = std::exchange(_completion, nullptr);
    Q_EMIT runningChanged();
    completion->complete();
}

QCoro::Task<> PublicUpdateGate::_run()
{
    QPointer guard(this);
    bool failed = false;
    try {
        const qint64 now = _services.clock->nowMillis();
        AppStorage storage(*_services.preferences);
        const qint64 lastCheck = storage.loadUpdateLastCheck();
        // A stored time in the future (the clock was set back) does not hold the check back.
        if (!_manual && now >= lastCheck && now - lastCheck < qint64(_services.checkInterval.count()))
            co_return;
        storage.saveUpdateLastCheck(now);

        if (!_shown(guard))
            co_return;
        // The client may be the one whose reply resumed this check: it goes when the loop is idle.
        _client = std::shared_ptr<HttpClient>(new HttpClient, [](HttpClient *client) { client->deleteLater(); });
        _service = std::make_shared<PublicUpdateService>(*_client, _services.service);
        // The check holds both while it runs: the gate may go meanwhile, and its destructor's
        // close() resumes the check later (QCoro 0.9 and later), after the gate's members went.
        const std::shared_ptr<HttpClient> client = _client;
        const std::shared_ptr<PublicUpdateService> service = _service;
        const UpdateCheck result = co_await service->check();
        if (!_shown(guard))
            co_return;

        if (result.status == UpdateStatus::available && result.update) {
            const PublicUpdate update = *result.update;
            const qint64 deferUntil = storage.loadUpdateDeferUntil();
            const std::optional<qint64> deferredBuild = storage.loadUpdateDeferredBuild();
            if (!_manual && deferredBuild == update.build && now < deferUntil)
                co_return;

            const PromptRequest::Question question = _updateQuestion(update);
            const bool download = co_await _services.prompts->confirm(question);
            if (!_shown(guard))
                co_return;

            if (download) {
                const bool opened = _services.browser && _services.browser->open(update.downloadPage);
                if (!opened)
                    co_await _message(u"update_open_failed"_s);
            } else {
                // "Later", or the dialog dismissed: this build stays quiet for a while.
                storage.saveUpdateDeferredBuild(update.build);
                storage.saveUpdateDeferUntil(now + qint64(_services.deferral.count()));
            }
        } else if (_manual) {
            co_await _message(resultKey(result.status));
        }
    } catch (...) {
        failed = true;
    }
    if (failed && _shown(guard) && _manual)
        co_await _message(u"update_unavailable"_s);
}

PromptRequest::Question PublicUpdateGate::_updateQuestion(const PublicUpdate &update) const
{
    QString message = _services.strings
        ? _services.strings->format(u"private_update_version"_s, { { u"version"_s, update.version } })
        : update.version;
    if (!update.notes.isEmpty())
        message += u"\n\n"_s + update.notes;
    message += u"\n\n"_s + _text(u"update_site_help"_s);
    PromptRequest::Question question;
    // The title and the button texts are keys, while the message is already finished text.
    question.title = u"update_available"_s;
    question.icon = u"update"_s;
    question.message = message;
    question.rejectText = u"later"_s;
    question.acceptText = u"download_update"_s;
    question.acceptIcon = u"download"_s;
    return question;
}

QCoro::Task<> PublicUpdateGate::_message(const QString &key)
{
    PromptRequest::Question question;
    question.title = u"update_check"_s;
    question.message = _text(key);
    co_await _services.prompts->inform(question);
}

PublicUpdateCheckButton::PublicUpdateCheckButton(QObject *parent)
    : QObject(parent)
{
}

PublicUpdateCheckButton::PublicUpdateCheckButton(Action action, QObject *parent)
    : QObject(parent)
    , _action(std::move(action))
{
}

void PublicUpdateCheckButton::setContext(QObject *context)
{
    if (_context == context)
        return;
    _context = context;
    Q_EMIT contextChanged();
}

void PublicUpdateCheckButton::press()
{
    if (_checking)
        return;
    // Failures have nowhere to go from a click; the gate's check reports its own.
    auto quietly = [](PublicUpdateCheckButton *button) -> QCoro::Task<> {
        // The button is a parameter because parameters are copied into the coroutine's frame. A
        // capture would live in the lambda object, which is gone once `press` returns.
        try {
            co_await button->_press();
        } catch (...) { }
    };
    QCoro::Task<> task = quietly(this);
    QCoro::connect(std::move(task), this, [] {});
}

QCoro::Task<> PublicUpdateCheckButton::_press()
{
    if (_checking)
        co_return;
    QPointer guard(this);
    // The action runs from a copy, so that it outlives the button if the button goes first.
    const Action action = _action;
    const QPointer<QObject> context = _context;
    _setChecking(true);
    std::exception_ptr failure;
    try {
        QCoro::Task<> task = action ? action() : PublicUpdateGate::checkNow(context);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // The button may have been deleted while the action ran.
    if (guard)
        _setChecking(false);
    if (failure)
        std::rethrow_exception(failure);
}

void PublicUpdateCheckButton::_setChecking(bool checking)
{
    if (_checking == checking)
        return;
    _checking = checking;
    Q_EMIT checkingChanged();
}
