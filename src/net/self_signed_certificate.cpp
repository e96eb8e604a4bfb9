/*
 * Builds a P-256 key and an X.509 certificate signed by that same key, and turns the pair into a
 * Qt TLS configuration. generate() fills the certificate in memory, signs it last and writes both
 * objects out as PEM. A failure it checks for returns an empty pair, for which isNull() is true.
 * serverConfiguration() parses the stored PEM again on each call, so no OpenSSL object outlives
 * generate().
 */
#include "net/self_signed_certificate.h"

#include <QDateTime>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

// The deleter is part of the type, so early returns free whatever was made so far; unique_ptr
// skips it for null.
template<typename T, void (*Free)(T *)>
using Owned = std::unique_ptr<T, decltype([](T *pointer) { Free(pointer); })>;

// The BIO keeps ownership of its buffer, so the bytes are copied before it is freed.
QByteArray pemOf(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, qsizetype(size));
}

} // namespace

SelfSignedCertificate SelfSignedCertificate::generate(
    const QString &commonName, const QStringList &alternativeNames, int validDays)
{
    // P-256: quick to make, and every TLS 1.2/1.3 stack takes it.
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> certificate(X509_new());
    Owned<BIGNUM, BN_free> serial(BN_new());
    if (!key || !certificate || !serial)
        return {};
    // A random serial: two certificates of the same agent never share one.
    if (BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1
        || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())))
        return {};
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(certificate.get(), 2);
    // Starting 3600 seconds back tolerates a peer whose clock runs up to an hour slow.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_time_adj_ex(X509_getm_notAfter(certificate.get()), validDays, 0, nullptr);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME *name = X509_get_subject_name(certificate.get());
    const QByteArray common = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(common.constData()), -1, -1, 0);
    // Issuer equals subject, as a self-signed certificate needs; the name must be complete by now
    // because it is copied.
    X509_set_issuer_name(certificate.get(), name);
    if (!alternativeNames.isEmpty()) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
        const QByteArray names = alternativeNames.join(u',').toLatin1();
        X509_EXTENSION *san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, names.constData());
        if (!san)
            return {};
        // The certificate takes its own copy, so this one is still ours to free.
        X509_add_ext(certificate.get(), san, -1);
        X509_EXTENSION_free(san);
    }
    // Signing comes last because the signature covers all fields set above; success returns the
    // signature's length, not 1.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0)
        return {};

    Owned<BIO, BIO_free_all> certificatePem(BIO_new(BIO_s_mem()));
    Owned<BIO, BIO_free_all> keyPem(BIO_new(BIO_s_mem()));
    // With no cipher or passphrase given, the key's PEM is unencrypted.
    if (!certificatePem || !keyPem || PEM_write_bio_X509(certificatePem.get(), certificate.get()) != 1
        || PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return { pemOf(certificatePem.get()), pemOf(keyPem.get()) };
}

QSslConfiguration SelfSignedCertificate::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certificatePem, QSsl::Pem));
    // The algorithm must match the key type that generate() makes.
    configuration.setPrivateKey(QSslKey(keyPem, QSsl::Ec, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}
