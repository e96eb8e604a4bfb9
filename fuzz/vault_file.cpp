// The readers of a vault file on arbitrary bytes: the outer file (JSON, base64, field types and
// lengths) and, as if the same bytes had been decrypted, the vault content. Only the documented
// exceptions may come out, content that reads must read back the same after writing, and the
// vault's direct reader and writer must agree with the JSON tree on every input.
#include "core/errors.h"
#include "core/json.h"
#include "vault/vault_codec.h"
#include "vault/vault_models.h"
#include "vault/vault_repository.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const VaultFileContent content = parseVaultFile(input);
        // What was read writes back to a file that reads the same.
        const VaultFileContent again = parseVaultFile(encodeVaultFile(content));
        if (again.salt != content.salt || again.nonce != content.nonce
            || again.cipherText != content.cipherText || again.mac != content.mac)
            std::abort();
    } catch (const VaultException &) { }

    const vaultcodec::Decoded decoded = vaultcodec::decode(input);
    const auto document = json::parse(input);
    if (!document) {
        if (decoded.status != vaultcodec::Decoded::Status::notJson)
            std::abort();
    } else if (!document->is_object()) {
        if (decoded.status != vaultcodec::Decoded::Status::notObject)
            std::abort();
    } else {
        try {
            const VaultData read = VaultData::fromJson(*document);
            if (!(VaultData::fromJson(read.toJson()) == read))
                std::abort();
            if (decoded.status != vaultcodec::Decoded::Status::ok || !(decoded.data == read))
                std::abort();
            if (vaultcodec::encode(read) != read.toJson().dump(-1, ' ', false, OrderedJson::error_handler_t::replace))
                std::abort();
        } catch (const FormatException &) {
            if (decoded.status != vaultcodec::Decoded::Status::invalid)
                std::abort();
        } catch (const OrderedJson::exception &) {
            if (decoded.status != vaultcodec::Decoded::Status::invalid)
                std::abort();
        }
    }
    return 0;
}
