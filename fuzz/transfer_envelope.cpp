// The readers of a device transfer on arbitrary bytes: the invitation text of a QR code, an
// envelope as a host receives it, and (sealed with a known key, as if a peer had sent them) the
// same bytes as the envelope's plaintext with its configuration. Only the documented exceptions
// may come out, and what reads must read back the same after writing.
#include "core/errors.h"
#include "core/json.h"
#include "vault/vault_crypto.h"
#include "vault/vault_transfer_service.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const SecretBytes &key()
{
    static const SecretBytes fixed(QByteArray(32, '\x2a'));
    return fixed;
}

QByteArray sealed(QByteArrayView plaintext)
{
    static const QByteArray nonce(12, '\x07');
    const auto box
        = vaultcrypto::seal(key(), nonce, plaintext, QByteArrayView(vaultcrypto::transferAssociatedData));
    return "{\"nonce\":\"" + nonce.toBase64() + "\",\"cipherText\":\"" + box.cipherText.toBase64()
        + "\",\"mac\":\"" + box.tag.toBase64() + "\"}";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));

    try {
        const VaultTransferInvitation invitation = VaultTransferInvitation::decode(QString::fromUtf8(input));
        const VaultTransferInvitation again = VaultTransferInvitation::decode(invitation.encode());
        if (again.mode != invitation.mode || again.url != invitation.url
            || !again.key.equals(invitation.key.view()))
            std::abort();
    } catch (const VaultTransferException &) { }

    try {
        VaultTransferService::_decrypt(input, key());
    } catch (const VaultTransferException &) { }

    try {
        const VaultTransferBundle bundle = VaultTransferService::_decrypt(sealed(input), key());
        if (!(VaultTransferBundle::fromJson(bundle.toJson()) == bundle))
            std::abort();
    } catch (const VaultTransferException &) { }
    return 0;
}
