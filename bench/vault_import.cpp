// What an import of received credentials costs on the UI thread, against the vault save it ends
// with and cannot avoid.
//
//   import of N into N   the received envelope decrypted and read, the dialog's counts, the merge
//                        into a vault holding N credentials (half of the received ones replace a
//                        stored one, half are new) and the save of the result, against the median
//                        of that save alone, run alternately in this process (goal for N = 8,000:
//                        the whole import under 1 s)
//   per credential       the import's median divided by N, at 1,000 and at 8,000: close ratios
//                        mean the merge grows linearly, far apart ones a quadratic path
//
// OAK_BENCH_ROUNDS sets the number of runs of each measure (default 15).
#include "bench_support.h"
#include "core/await_blocking.h"
#include "platform/fake_network_interfaces.h"
#include "vault/credential_merge.h"
#include "vault/transfer_dialogs.h"
#include "vault/vault_repository.h"
#include "vault/vault_transfer_service.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sodium.h>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;
using bench::median;
using bench::millisecondsSince;
using bench::Steady;

namespace {

const QString password = u"benchmark master password"_s;

// `count` credentials from `first` on, each on a service of its own with a LAN twin.
QList<VaultCredential> credentials(int first, int count, const QString &password)
{
    QList<VaultCredential> list;
    list.reserve(count);
    for (int n = first; n < first + count; ++n) {
        const QString id = QString::number(1700000000000000LL + n);
        list.append({ id, u"Service "_s + QString::number(n),
            u"https://service"_s + QString::number(n) + u".home.example"_s, u"user@example.org"_s,
            password + id,
            { u"http://192.168.1."_s + QString::number(n % 250) + u':' + QString::number(1000 + n) } });
    }
    return list;
}

struct Result
{
    double import = 0;
    double save = 0;
};

Result importCost(int rounds, int count)
{
    QTemporaryDir dir;
    const VaultRepository repository([&dir] { return dir.path(); });
    const VaultSession created = awaitBlocking(repository.create(password));
    const QList<VaultCredential> stored = credentials(0, count, u"old-"_s);
    // Half of them replace stored ones, half are new.
    VaultTransferBundle received;
    received.credentials = credentials(count / 2, count, u"new-"_s);
    FakeNetworkInterfaces interfaces;
    const VaultTransferService service(interfaces);
    const SecretBytes key = SecretBytes::random(32);
    const QByteArray envelope = service._encrypt(received, key);

    std::vector<double> imports;
    std::vector<double> saves;
    for (int round = 0; round < rounds; ++round) {
        VaultSession session { {}, created.key.clone(), created.salt };
        session.data.credentials = stored;
        auto start = Steady::now();
        VaultTransferBundle bundle = VaultTransferService::_decrypt(envelope, key);
        const TransferImportDialog::Summary summary
            = TransferImportDialog::summarize(bundle, session.data.credentials, false, {}, QString());
        CredentialMerge(session.data.credentials).mergeAll(bundle.credentials);
        awaitBlocking(repository.save(session));
        imports.push_back(millisecondsSince(start));
        if (summary.updated != count / 2 || session.data.credentials.size() != count + count / 2)
            throw std::runtime_error("the merge went wrong");

        // The same save alone, right after: the machine's changing speed cancels out of the pair.
        start = Steady::now();
        awaitBlocking(repository.save(session));
        saves.push_back(millisecondsSince(start));
    }
    return { median(imports), median(saves) };
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0)
        return 1;
    const int rounds = bench::rounds(15);
    try {
        std::printf("vault_import: %d rounds per measure, medians\n", rounds);
        const Result small = importCost(rounds, 1000);
        const Result large = importCost(rounds, 8000);
        for (const auto &[count, result] : { std::pair(1000, small), std::pair(8000, large) })
            std::printf("import of %d into %d: %.1f ms (goal for 8000: < 1000 ms); its save alone %.1f ms, "
                        "ratio %.2f\n",
                count, count, result.import, result.save, result.import / result.save);
        std::printf(
            "per credential: %.1f us at 1000, %.1f us at 8000, ratio %.2f (about 1: no quadratic path)\n",
            small.import * 1000 / 1000, large.import * 1000 / 8000,
            (large.import / 8000) / (small.import / 1000));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "vault_import: %s\n", error.what());
        return 1;
    }
    return 0;
}
