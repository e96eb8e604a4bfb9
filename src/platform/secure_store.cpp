#include "platform/secure_store.h"

#include <QTimer>
#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>

using namespace Qt::StringLiterals;

SecureStoreException::SecureStoreException(Kind kind, const QString &detail)
    : std::runtime_error(detail.toStdString())
    , _kind(kind)
{ }

namespace {

struct JobOutcome
{
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

SecureStoreException::Kind kindOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::EntryNotFound:
        return SecureStoreException::Kind::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return SecureStoreException::Kind::NoBackend;
    case QKeychain::NoError:
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
    case QKeychain::OtherError:
        break;
    }
    return SecureStoreException::Kind::Failed;
}

// Starts a keychain job and resumes the awaiting coroutine when the job answers or when
// `timeout` has passed, whichever comes first; true when it answered. The answer is taken
// directly, inside the job's finished signal, so the job is still intact when it is read.
class JobAnswer
{
public:
    JobAnswer(QKeychain::Job *job, std::chrono::milliseconds timeout)
        : _state(std::make_unique<State>(job, timeout))
    { }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        State *state = _state.get();
        state->timer.setSingleShot(true);
        state->finished
            = QObject::connect(state->job, &QKeychain::Job::finished, &state->timer, [state, awaiting] {
                  state->timer.stop();
                  QObject::disconnect(state->finished);
                  state->answered = true;
                  awaiting.resume();
              });
        QObject::connect(&state->timer, &QTimer::timeout, &state->timer, [state, awaiting] {
            QObject::disconnect(state->finished);
            awaiting.resume();
        });
        state->timer.start(state->timeout);
        state->job->start();
    }

    bool await_resume() const noexcept { return _state->answered; }

private:
    // On the heap, so that the connections' pointer stays valid however the compiler moves us.
    struct State
    {
        State(QKeychain::Job *job, std::chrono::milliseconds timeout)
            : job(job)
            , timeout(timeout)
        { }
        QKeychain::Job *job;
        std::chrono::milliseconds timeout;
        QTimer timer;
        QMetaObject::Connection finished;
        bool answered = false;
    };
    std::unique_ptr<State> _state;
};

// Runs one keychain job and waits at most `timeout` for its answer.
//
// The job must outlive its answer: the libsecret backend holds a bare pointer to it until its
// D-Bus callback has run. So the job is ours to delete once it has answered, and one that timed
// out is switched to delete itself when the backend finally answers (D-Bus gives up after 25 s).
// QtKeychain runs its jobs one at a time, so the calls made meanwhile queue behind it and time
// out as well, which is the truth: the storage is not answering.
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job, QString key, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(false);
    // Never the plaintext file QtKeychain offers when no keyring is reachable.
    job->setInsecureFallback(false);
    job->setKey(key);

    // Awaited into a variable: g++ 12 mishandles a task awaited inside a condition.
    const bool answered = co_await JobAnswer(job, timeout);
    if (!answered) {
        job->setAutoDelete(true);
        throw SecureStoreException(SecureStoreException::Kind::TimedOut,
            u"The secure storage did not answer within %1 ms."_s.arg(timeout.count()));
    }

    JobOutcome outcome { job->error(), job->errorString(), {} };
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job);
        read && outcome.error == QKeychain::NoError)
        outcome.text = read->textData();
    job->deleteLater();
    co_return outcome;
}

[[noreturn]] void fail(const JobOutcome &outcome)
{
    throw SecureStoreException(kindOf(outcome.error),
        outcome.errorString.isEmpty() ? u"Secure storage error %1."_s.arg(int(outcome.error))
                                      : outcome.errorString);
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName, std::chrono::milliseconds timeout)
    : _serviceName(std::move(serviceName))
    , _timeout(timeout)
{ }

QCoro::Task<QString> KeychainSecureStore::read(QString key)
{
    const auto outcome
        = co_await runJob(new QKeychain::ReadPasswordJob(_serviceName), std::move(key), _timeout);
    if (outcome.error != QKeychain::NoError)
        fail(outcome);
    co_return outcome.text;
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(_serviceName);
    job->setTextData(value);
    const auto outcome = co_await runJob(job, std::move(key), _timeout);
    if (outcome.error != QKeychain::NoError)
        fail(outcome);
}

QCoro::Task<> KeychainSecureStore::remove(QString key)
{
    const auto outcome
        = co_await runJob(new QKeychain::DeletePasswordJob(_serviceName), std::move(key), _timeout);
    // Some backends (the Windows credential store) report a missing entry on delete; the wanted
    // state, no entry, is reached either way.
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        fail(outcome);
}
