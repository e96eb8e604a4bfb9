// A process that saves the vault in a loop is killed with SIGKILL at random moments. After
// every kill the vault must open with the master password and hold one complete version, no
// older than the last save the process reported as done.
//
// OAK_VAULT_KILL_ROUNDS sets the number of kills (200 by default); OAK_VAULT_KILL_SEED repeats
// the random moments of an earlier run.
#include "vault/vault_repository.h"
#include "vault_save_pattern.h"
#include "vault_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <map>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QString password = u"kill test password"_s;

// The last counter the helper reported as saved in `output`, or `previous` when there is none.
// The helper prints a value only after its save returned, in one write of a whole line.
qint64 lastReported(const QByteArray &output, qint64 previous)
{
    qint64 last = previous;
    const QList<QByteArray> lines = output.left(output.lastIndexOf('\n')).split('\n');
    for (const QByteArray &line : lines) {
        bool ok = false;
        const qint64 value = line.toLongLong(&ok);
        if (ok)
            last = value;
    }
    return last;
}

} // namespace

class TestVaultKill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyKillLeavesACompleteVault()
    {
        const int rounds = qEnvironmentVariableIsSet("OAK_VAULT_KILL_ROUNDS")
            ? qEnvironmentVariableIntValue("OAK_VAULT_KILL_ROUNDS")
            : 200;
        const quint32 seed = qEnvironmentVariableIsSet("OAK_VAULT_KILL_SEED")
            ? quint32(qEnvironmentVariableIntValue("OAK_VAULT_KILL_SEED"))
            : QRandomGenerator::system()->generate();
        QRandomGenerator random(seed);

        QTemporaryDir dir;
        const VaultRepository repository([&dir] { return dir.path(); });
        const QString vault = dir.filePath(VaultRepository::fileName);
        const QByteArray keyLine
            = awaitBlocking(repository.create(password)).key.view().toByteArray().toHex() + '\n';

        QElapsedTimer clock;
        clock.start();
        qint64 saved = 0; // the highest counter reported as saved so far
        qint64 opened = 0;
        std::map<QString, int> states; // what the folder held after each kill
        for (int round = 0; round < rounds; ++round) {
            QProcess helper;
            helper.start(QStringLiteral(OAK_VAULT_SAVE_HELPER), { u"loop"_s, dir.path() });
            QVERIFY2(helper.waitForStarted(10000), qPrintable(helper.errorString()));
            helper.write(keyLine);
            QByteArray output;
            while (!output.contains('\n')) {
                QVERIFY2(helper.waitForReadyRead(10000), "the helper did not open the vault");
                output += helper.readAllStandardOutput();
            }
            QVERIFY2(output.startsWith("ready "), output.constData());

            // A save with its syncs takes a few milliseconds here: the kill lands before, inside
            // or between saves.
            std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(30000)));
            ::kill(pid_t(helper.processId()), SIGKILL);
            QVERIFY(helper.waitForFinished(10000));
            output += helper.readAllStandardOutput();
            QVERIFY2(!output.contains("error"), output.constData());
            saved = lastReported(output.mid(output.indexOf('\n') + 1), saved);

            QString state = QFileInfo::exists(vault) ? u"vault"_s : u"no vault"_s;
            if (!QDir(dir.path()).entryList({ u"*.tmp"_s }, QDir::Files | QDir::Hidden).isEmpty())
                state += u" + tmp"_s;
            ++states[state];

            const VaultSession session = awaitBlocking(repository.unlock(password));
            opened = vaultpattern::counterOf(session.data);
            QVERIFY2(
                opened >= 0, qPrintable(u"round %1 (seed %2): an incomplete vault"_s.arg(round).arg(seed)));
            QVERIFY2(opened >= saved,
                qPrintable(u"round %1 (seed %2): opened %3, but %4 was reported saved"_s.arg(round)
                               .arg(seed)
                               .arg(opened)
                               .arg(saved)));
        }
        QString summary;
        for (const auto &[state, count] : states)
            summary += u" %1: %2;"_s.arg(state).arg(count);
        qInfo("%d kills in %lld ms (seed %u), %lld saves reported; after the kills:%s", rounds,
            clock.elapsed(), seed, saved, qPrintable(summary));
        QVERIFY(opened > 0);
    }
};

QTEST_GUILESS_MAIN(TestVaultKill)
#include "tst_vault_kill.moc"
