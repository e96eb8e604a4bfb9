// How much the vault adds to the key derivation it cannot avoid, and what a save costs.
//
//   unlock / bare Argon2id   median of VaultRepository::unlock on a real file against the median
//                            of crypto_pwhash with the same parameters, run alternately in this
//                            process (goal: at most 1.10)
//   unlock with the key      the same unlock with a kept key (unlockWithSecretKey): what the vault
//                            adds to the derivation, in milliseconds of processor time, which the
//                            machine's load hardly moves
//   save of 1,000 credentials  encoding and encryption alone, the whole save with its syncs, and
//                            the same writes and renames without any sync (goal: at most 5 ms
//                            plus the syncs)
//
// OAK_BENCH_ROUNDS sets the number of runs of each measure (default 31).
#include "bench_support.h"
#include "core/await_blocking.h"
#include "vault/vault_crypto.h"
#include "vault/vault_repository.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sodium.h>
#include <ctime>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;
using bench::median;
using bench::millisecondsSince;
using Clock = bench::Steady;

namespace {

const QString password = u"benchmark master password"_s;

// Processor time of the calling thread.
double threadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

VaultData credentials(int count)
{
    VaultData data;
    for (int n = 0; n < count; ++n) {
        const QString id = QString::number(1700000000000000LL + n);
        data.credentials.append({ id, u"Service "_s + QString::number(n),
            u"https://service"_s + QString::number(n) + u".home.example"_s, u"user@example.org"_s,
            u"pass-"_s + id + u"-x9!Q"_s, { u"http://192.168.1."_s + QString::number(n % 250) } });
    }
    data.homepageAgent = HomepageAgentConnection { u"https://agent.example"_s, u"http://192.168.1.2:3001"_s,
        u"0123456789abcdef0123456789abcdef"_s };
    return data;
}

// The same writes and renames as a save, without fsync: what the syncs cost is the difference.
void writeWithoutSync(const QString &path, const QByteArray &text)
{
    QFile temporary(path + u".tmp"_s);
    if (!temporary.open(QIODevice::WriteOnly | QIODevice::Truncate) || temporary.write(text) != text.size())
        throw std::runtime_error("write failed");
    temporary.close();
    QFile::remove(path + u".bak"_s);
    QFile::rename(path, path + u".bak"_s);
    QFile::rename(path + u".tmp"_s, path);
}

void unlockRatio(int rounds, int credentialCount)
{
    QTemporaryDir dir;
    const VaultRepository repository([&dir] { return dir.path(); });
    VaultSession session = awaitBlocking(repository.create(password));
    session.data = credentials(credentialCount);
    awaitBlocking(repository.save(session));

    const QByteArray passwordBytes = password.toUtf8();
    std::vector<double> unlocks;
    std::vector<double> bare;
    unsigned char key[vaultcrypto::keyBytes];
    awaitBlocking(repository.unlock(password)); // warms the caches and the thread pool, not counted
    for (int round = 0; round < rounds; ++round) {
        // Alternating the two keeps slow drifts of the machine out of the ratio.
        auto start = Clock::now();
        const VaultSession opened = awaitBlocking(repository.unlock(password));
        unlocks.push_back(millisecondsSince(start));
        if (opened.data.credentials.size() != credentialCount)
            throw std::runtime_error("the vault did not open");

        start = Clock::now();
        if (crypto_pwhash(key, sizeof key, passwordBytes.constData(), quint64(passwordBytes.size()),
                reinterpret_cast<const unsigned char *>(session.salt.constData()), vaultcrypto::kdfIterations,
                std::size_t(vaultcrypto::kdfMemoryKiB) * 1024U, crypto_pwhash_ALG_ARGON2ID13)
            != 0)
            throw std::runtime_error("crypto_pwhash failed");
        bare.push_back(millisecondsSince(start));
    }
    sodium_memzero(key, sizeof key);
    // Everything but the derivation: reading, parsing, decrypting and building the records. It
    // all runs on this thread, so its processor time shows the work without the machine's load.
    std::vector<double> keyed;
    for (int round = 0; round < rounds; ++round) {
        const double start = threadMilliseconds();
        const VaultSession opened = awaitBlocking(repository.unlockWithSecretKey(session.key.view()));
        keyed.push_back(threadMilliseconds() - start);
        if (opened.data.credentials.size() != credentialCount)
            throw std::runtime_error("the vault did not open with its key");
    }
    // Each unlock is compared with the derivation right after it, so that the machine's changing
    // speed (other work, frequency steps) cancels out of the pair.
    std::vector<double> pairs;
    for (std::size_t index = 0; index < unlocks.size(); ++index)
        pairs.push_back(unlocks[index] / bare[index]);
    const double unlock = median(unlocks);
    const double kdf = median(bare);
    std::printf("unlock, %4d credentials: median %.2f ms, bare Argon2id %.2f ms, ratio %.3f; median of the "
                "paired ratios %.3f (goal <= 1.10); with the key, no derivation: %.2f ms of processor time (fastest %.2f ms)\n",
        credentialCount, unlock, kdf, unlock / kdf, median(pairs), median(keyed),
        *std::min_element(keyed.begin(), keyed.end()));
}

void saveCost(int rounds)
{
    QTemporaryDir dir;
    const VaultRepository repository([&dir] { return dir.path(); });
    VaultSession session = awaitBlocking(repository.create(password));
    session.data = credentials(1000);
    const QString path = QDir(dir.path()).filePath(VaultRepository::fileName);

    std::vector<double> sealing;
    std::vector<double> saving;
    std::vector<double> unsynced;
    qsizetype size = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        const QByteArray text = repository.seal(session);
        sealing.push_back(millisecondsSince(start));
        size = text.size();

        start = Clock::now();
        awaitBlocking(repository.save(session));
        saving.push_back(millisecondsSince(start));

        start = Clock::now();
        writeWithoutSync(path, text);
        unsynced.push_back(millisecondsSince(start));
    }
    const double seal = median(sealing);
    const double save = median(saving);
    const double write = median(unsynced);
    // The fastest runs too: on a busy machine they show what the work itself costs.
    const double sealBest = *std::min_element(sealing.begin(), sealing.end());
    const double writeBest = *std::min_element(unsynced.begin(), unsynced.end());
    std::printf("save, 1000 credentials (%lld bytes): encode+encrypt %.2f ms + writes and renames without "
                "sync %.2f ms = %.2f ms (goal <= 5 ms plus the syncs; fastest runs %.2f + %.2f ms); whole "
                "save %.2f ms, so the syncs take about %.2f ms\n",
        qlonglong(size), seal, write, seal + write, sealBest, writeBest, save, save - seal - write);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0)
        return 1;
    const int rounds = bench::rounds(31);
    try {
        std::printf("vault_unlock: %d rounds per measure, medians\n", rounds);
        unlockRatio(rounds, 20);
        unlockRatio(rounds, 1000);
        saveCost(rounds);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "vault_unlock: %s\n", error.what());
        return 1;
    }
    return 0;
}
