#include "platform/secure_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

SecureStoreException::SecureStoreException(Kind kind, const QString &detail)
    : std::runtime_error(detail.toStdString())
    , _kind(kind)
{
}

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

// Runs one keychain job and waits at most `timeout` for its answer.
//
// The job deletes itself once it has answered, and it must not be deleted before: the libsecret
// backend holds a bare pointer to it until its D-Bus callback has run. A job that times out is
// therefore left to end by itself (D-Bus gives up after 25 s). QtKeychain runs its jobs one at a
// time, so the calls made meanwhile queue behind it and time out as well, which is the truth:
// the storage is not answering.
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job, QString key, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(true);
    // Never the plaintext file QtKeychain offers when no keyring is reachable.
    job->setInsecureFallback(false);
    job->setKey(key);

    // Listen before starting: the answer may come on the next turn of the event loop.
    auto finished = qCoro(job, &QKeychain::Job::finished, timeout);
    job->start();
    const auto answered = co_await std::move(finished);
    if (!answered) {
        throw SecureStoreException(SecureStoreException::Kind::TimedOut,
            u"The secure storage did not answer within %1 ms."_s.arg(timeout.count()));
    }

    // Still inside the job's finished signal: its deferred deletion has not run yet.
    JobOutcome outcome { job->error(), job->errorString(), {} };
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job); read && outcome.error == QKeychain::NoError)
        outcome.text = read->textData();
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
{
}

QCoro::Task<QString> KeychainSecureStore::read(QString key)
{
    const auto outcome = co_await runJob(new QKeychain::ReadPasswordJob(_serviceName), std::move(key), _timeout);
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
    const auto outcome = co_await runJob(new QKeychain::DeletePasswordJob(_serviceName), std::move(key), _timeout);
    // Some backends (the Windows credential store) report a missing entry on delete; the wanted
    // state, no entry, is reached either way.
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        fail(outcome);
}
