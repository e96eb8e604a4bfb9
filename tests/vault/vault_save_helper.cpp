// A process that saves a vault for the durability tests, which kill it or starve it of space.
// The vault key comes in hex on the first line of standard input.
//
//   vault_save_helper loop DIR
//       Opens the vault in DIR and saves it again and again, each time with the next counter
//       value, printing "ready N" once opened and then each counter value once its save has
//       returned. Never ends on its own.
//   vault_save_helper limited DIR BYTES
//       Opens the vault, adds large credentials and saves with the process's file size limit
//       set to BYTES. Prints "FileError <errno>" when the save fails with a file error.
#include "core/durable_file.h"
#include "vault/vault_repository.h"
#include "vault_save_pattern.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QCoro::Task<> saveForever(const VaultRepository &repository, QByteArray key)
{
    try {
        VaultSession session = co_await repository.unlockWithSecretKey(key);
        qint64 counter = vaultpattern::counterOf(session.data);
        say("ready " + QByteArray::number(counter));
        for (;;) {
            ++counter;
            session.data = vaultpattern::dataFor(counter);
            co_await repository.save(session);
            say(QByteArray::number(counter));
        }
    } catch (const std::exception &error) {
        say("error " + QByteArray(error.what()));
        QCoreApplication::exit(3);
    }
}

QCoro::Task<> saveLimited(const VaultRepository &repository, QByteArray key, rlim_t limit)
{
    try {
        VaultSession session = co_await repository.unlockWithSecretKey(key);
        for (int n = 0; n < 64; ++n)
            session.data.credentials.append(
                { QString::number(n), u"big"_s, u"https://big.example"_s, u"u"_s, QString(1024, u'x'), {} });
        // Writes past the limit fail with EFBIG instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited { limit, RLIM_INFINITY };
        if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) {
            say("setrlimit failed");
            QCoreApplication::exit(3);
            co_return;
        }
        co_await repository.save(session);
        say("saved");
        QCoreApplication::exit(1);
    } catch (const FileError &error) {
        say("FileError " + QByteArray::number(error.errorNumber()));
        QCoreApplication::exit(0);
    } catch (const std::exception &error) {
        say("error " + QByteArray(error.what()));
        QCoreApplication::exit(3);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    std::string line;
    std::getline(std::cin, line);
    const QByteArray key = QByteArray::fromHex(QByteArray::fromStdString(line));
    const QString directory = arguments.at(2);
    const VaultRepository repository([directory] { return directory; });

    const bool loop = arguments.at(1) == u"loop";
    if (!loop && !(arguments.at(1) == u"limited" && arguments.size() == 4))
        return 2;
    // The work starts once the event loop runs: on a busy machine the unlock and the save can
    // both be finished before their co_await looks, so the whole task may run straight through,
    // and an exit() called before exec() is lost, leaving the helper waiting for ever.
    QCoro::Task<> task;
    QTimer::singleShot(0, &app, [&] {
        task = loop ? saveForever(repository, key)
                    : saveLimited(repository, key, rlim_t(arguments.at(3).toULongLong()));
    });
    return app.exec();
}
