// The readers of a vault file on arbitrary bytes: the outer file (JSON, base64, field types and
// lengths) and, as if the same bytes had been decrypted, the vault content. Only the documented
// exceptions may come out, and content that reads must read back the same after writing.
#include "core/errors.h"
#include "core/json.h"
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

    if (const auto document = json::parse(input)) {
        try {
            const VaultData read = VaultData::fromJson(*document);
            if (!(VaultData::fromJson(read.toJson()) == read))
                std::abort();
        } catch (const FormatException &) { }
    }
    return 0;
}
