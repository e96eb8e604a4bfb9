#include "core/prompt_service.h"

#include <QCoroSignal>

PromptRequest::PromptRequest(Spec spec, QObject *parent)
    : QObject(parent)
    , _spec(std::move(spec))
{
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
    if (_answered)
        return; // a dialog may report both "accepted" and "closed"
    _answered = true;
    _accepted = accepted;
    _value = std::move(value);
    Q_EMIT finished();
}

QCoro::Task<PromptRequest *> PromptService::ask(PromptRequest::Spec spec)
{
    auto *request = new PromptRequest(std::move(spec), this);
    _open.append(request);
    Q_EMIT requested(request);
    if (!request->isAnswered())
        co_await qCoro(request, &PromptRequest::finished);
    _open.removeAll(request);
    request->deleteLater();
    co_return request;
}

QCoro::Task<bool> PromptService::confirm(PromptRequest::Spec spec)
{
    spec.kind = PromptRequest::Kind::Confirm;
    PromptRequest *request = co_await ask(std::move(spec));
    co_return request->accepted();
}

QCoro::Task<std::optional<int>> PromptService::chooseOne(PromptRequest::Spec spec)
{
    spec.kind = PromptRequest::Kind::ChooseOne;
    PromptRequest *request = co_await ask(std::move(spec));
    bool ok = false;
    const int index = request->value().toInt(&ok);
    if (!request->accepted() || !ok || index < 0 || index >= request->options().size())
        co_return std::nullopt;
    co_return index;
}

QCoro::Task<std::optional<QString>> PromptService::askText(PromptRequest::Spec spec)
{
    spec.kind = PromptRequest::Kind::Text;
    PromptRequest *request = co_await ask(std::move(spec));
    if (!request->accepted())
        co_return std::nullopt;
    co_return request->value().toString();
}

void PromptService::dismissAll()
{
    const auto open = _open;
    for (const auto &request : open) {
        if (request)
            request->reject();
    }
}
