#pragma once

#include "platform/local_authenticator.h"

#include <QCoroFuture>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// A LocalAuthenticator for tests: answers as it is told and records every prompt.
class FakeLocalAuthenticator final : public LocalAuthenticator
{
public:
    QCoro::Task<bool> isDeviceSupported() override
    {
        ++_supportChecks;
        if (_error)
            throw std::runtime_error(_error->toStdString());
        co_return _supported;
    }

    QCoro::Task<LocalAuthenticationResult> authenticate(
        QString reason, LocalAuthenticationOptions options) override
    {
        _reasons.append(reason);
        _options.append(options);
        if (_held) {
            // A person who has not answered yet.
            const QFuture<void> answered = _held->future();
            co_await answered;
        }
        if (_error)
            throw std::runtime_error(_error->toStdString());
        co_return _result;
    }

    void setSupported(bool supported) { _supported = supported; }
    // What the next prompts answer.
    void setResult(LocalAuthenticationResult result) { _result = result; }
    // Both calls throw std::runtime_error with this text, as a platform error would.
    void setError(std::optional<QString> error) { _error = std::move(error); }
    // The prompts from now on wait until release(), which answers them all.
    void holdAnswers()
    {
        _held = std::make_shared<QPromise<void>>();
        _held->start();
    }
    void release()
    {
        if (const auto held = std::exchange(_held, nullptr))
            held->finish();
    }

    [[nodiscard]] int supportChecks() const { return _supportChecks; }
    // The reason text and options of every prompt, in order.
    [[nodiscard]] const QStringList &reasons() const { return _reasons; }
    [[nodiscard]] const QList<LocalAuthenticationOptions> &options() const { return _options; }

private:
    bool _supported = true;
    LocalAuthenticationResult _result = LocalAuthenticationResult::Succeeded;
    std::optional<QString> _error;
    std::shared_ptr<QPromise<void>> _held;
    int _supportChecks = 0;
    QStringList _reasons;
    QList<LocalAuthenticationOptions> _options;
};
