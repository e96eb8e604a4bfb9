#pragma once

#include "vault/vault_models.h"

#include <QByteArrayView>

#include <string>

// The vault's plaintext read and written straight from and into the records, without the JSON
// tree in between: every save and every unlock goes through it, and at a thousand credentials the
// tree cost more than the encryption. The text is the one VaultData::toJson and fromJson define
// (docs/formats.md); the tests hold both paths to the same bytes and the same results.
namespace vaultcodec {

// The compact JSON of `data`, byte for byte what dumping `data.toJson()` gives. Its owner wipes
// it after use: it holds every password.
std::string encode(const VaultData &data);

struct Decoded
{
    enum class Status {
        ok,
        notJson, // not JSON text, or not UTF-8
        notObject, // JSON, but not an object
        invalid, // an object that VaultData::fromJson refuses
    };
    Status status = Status::invalid;
    VaultData data;
};

// What `VaultData::fromJson(parse(text))` gives, with the same members read the same way: the
// last of repeated keys counts, unknown keys are skipped. The parser's copies of the strings are
// wiped as it goes.
Decoded decode(QByteArrayView text);

} // namespace vaultcodec
