/*
 * Turns a question into an answer that a coroutine can await. The helpers set the question's kind,
 * await ask() and turn the answered request into their own result. ask() keeps the request in
 * _open, announces it through requested() and sleeps until finish() has run or the service is
 * gone. dismissAll() wakes the waiting coroutines by rejecting what is in _open.
 */
#include "core/prompt_service.h"

#include "core/object_wait.h"

#include <QCoroSignal>

PromptRequest::PromptRequest(Question question, QObject *parent)
    : QObject(parent)
    , _question(std::move(question))
{
}

QVariantList PromptRequest::fieldList() const
{
    QVariantList list;
    for (const PromptField &field : _question.fields) {
        list.append(QVariantMap { { QStringLiteral("label"), field.label }, { QStringLiteral("text"), field.text },
            { QStringLiteral("suffix"), field.suffix }, { QStringLiteral("numeric"), field.numeric } });
    }
    return list;
}

void PromptRequest::accept(const QVariant &value)
{
    finish(true, value);
}

void PromptRequest::reject()
{
    finish(false, {});
}

void PromptRequest::finish(bool accepted, QVariant value)
{
    // The first answer wins: a later one changes neither the value nor sends finished() again.
    if (_answered)
        return; // a dialog may report both "accepted" and "closed"
    _answered = true;
    _accepted = accepted;
    _value = std::move(value);
    Q_EMIT finished();
}

QCoro::Task<PromptRequest *> PromptService::ask(PromptRequest::Question question)
{
    auto *request = new PromptRequest(std::move(question), this);
    QPointer<PromptService> self(this);
    QPointer<PromptRequest> asked(request);
    _open.append(request);
    Q_EMIT requested(request);
    ObjectWait wait;
    wait.endOn(request, &PromptRequest::finished);
    // A host may answer while requested() is being emitted. finished() is then already past, and
    // awaiting it would never resume.
    if (!request->isAnswered() && !wait.ended())
        co_await qCoro(&wait, &ObjectWait::finished);
    // The service deleted meanwhile took its requests along: the question counts as dismissed.
    if (!self || !asked) {
        auto *dismissed = new PromptRequest({});
        dismissed->reject();
        dismissed->deleteLater();
        co_return dismissed;
    }
    _open.removeAll(request);
    // Deleted later, not now, because the caller reads the answer as soon as it resumes. It must
    // not keep the pointer across another wait.
    request->deleteLater();
    co_return request;
}

QCoro::Task<bool> PromptService::confirm(PromptRequest::Question question)
{
    question.kind = PromptRequest::Kind::Confirm;
    PromptRequest *request = co_await ask(std::move(question));
    co_return request->accepted();
}

QCoro::Task<std::optional<int>> PromptService::chooseOne(PromptRequest::Question question)
{
    question.kind = PromptRequest::Kind::ChooseOne;
    PromptRequest *request = co_await ask(std::move(question));
    bool ok = false;
    const int index = request->value().toInt(&ok);
    // With three options only 0 to 2 pass. An answer that is not a number leaves ok false.
    if (!request->accepted() || !ok || index < 0 || index >= request->options().size())
        co_return std::nullopt;
    co_return index;
}

QCoro::Task<std::optional<QString>> PromptService::askText(PromptRequest::Question question)
{
    question.kind = PromptRequest::Kind::Text;
    PromptRequest *request = co_await ask(std::move(question));
    if (!request->accepted())
        co_return std::nullopt;
    co_return request->value().toString();
}

QCoro::Task<std::optional<bool>> PromptService::confirmWithCheck(PromptRequest::Question question)
{
    question.kind = PromptRequest::Kind::Confirm;
    PromptRequest *request = co_await ask(std::move(question));
    if (!request->accepted())
        co_return std::nullopt;
    co_return request->value().toBool();
}

QCoro::Task<std::optional<QStringList>> PromptService::askFields(PromptRequest::Question question)
{
    question.kind = PromptRequest::Kind::Form;
    // Taken before the question is moved away.
    const qsizetype count = question.fields.size();
    PromptRequest *request = co_await ask(std::move(question));
    if (!request->accepted())
        co_return std::nullopt;
    // With three fields, two answers gain an empty third and four lose the last.
    QStringList texts = request->value().toStringList();
    // Whatever the host answered, one text per field.
    texts.resize(count);
    co_return texts;
}

QCoro::Task<> PromptService::inform(PromptRequest::Question question)
{
    question.kind = PromptRequest::Kind::Message;
    co_await ask(std::move(question));
}

void PromptService::dismissAll()
{
    // A copy, because reject() can resume ask(), which removes its entry from _open during this
    // loop.
    const auto open = _open;
    for (const auto &request : open) {
        if (request)
            request->reject();
    }
}
