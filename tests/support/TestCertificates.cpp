/*
 * Creates a throwaway certificate authority and server certificates for tests and hands them out
 * as PEM text. A TestCa makes a P-256 key and a self-signed CA certificate once, and keeps both in
 * its Impl until it is destroyed. issue() then makes a fresh key for each call and signs a server
 * certificate for the given host names with the CA's key. The new certificate and key are returned
 * as PEM, and their OpenSSL objects are freed.
 */
#include "support/TestCertificates.h"

#include <QHostAddress>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace {

EVP_PKEY *newKey()
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        throw std::runtime_error("EC key generation failed");
    return key;
}

void addExtension(X509 *cert, X509V3_CTX *ctx, int nid, const QByteArray &value)
{
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.constData());
    // X509_add_ext stores its own copy of the extension, so ours is freed either way it succeeds.
    if (!ext || X509_add_ext(cert, ext, -1) != 1)
        throw std::runtime_error("certificate extension refused: " + value.toStdString());
    X509_EXTENSION_free(ext);
}

// A certificate of `key` named `commonName`, signed by `issuer` (itself when null).
X509 *makeCertificate(EVP_PKEY *key, const QString &commonName, X509 *issuer, EVP_PKEY *issuerKey,
                      const QStringList &names)
{
    X509 *cert = X509_new();
    X509_set_version(cert, 2);
    // A random serial; shifting right by one clears the top bit, so the serial always fits in 63
    // bits.
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), QRandomGenerator::global()->generate64() >> 1);
    // Valid from an hour ago until a week from now, so small clock differences do not make it "not
    // yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(commonName.toUtf8().constData()), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // For the CA, the issuer is the certificate itself. "keyid:always" then copies the subject key
    // identifier added just before it, so that order must stay.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    const bool ca = !issuer;
    addExtension(cert, &ctx, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(cert, &ctx, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    addExtension(cert, &ctx, NID_subject_key_identifier, "hash");
    addExtension(cert, &ctx, NID_authority_key_identifier, "keyid:always");
    if (!ca) {
        addExtension(cert, &ctx, NID_ext_key_usage, "serverAuth");
        QStringList alt;
        for (const QString &name : names)
            alt << (QHostAddress(name).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + name;
        addExtension(cert, &ctx, NID_subject_alt_name, alt.join(QLatin1Char(',')).toUtf8());
    }
    if (X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        throw std::runtime_error("certificate signing failed");
    return cert;
}

QByteArray fromBio(BIO *bio)
{
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The BIO owns the data, so it is copied before BIO_free.
    QByteArray out(data, qsizetype(n));
    BIO_free(bio);
    return out;
}

QByteArray certificatePemOf(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    return fromBio(bio);
}

} // namespace

struct TestCa::Impl
{
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    ~Impl()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

TestCa::TestCa(const QString &commonName) : d(std::make_unique<Impl>())
{
    d->key = newKey();
    d->cert = makeCertificate(d->key, commonName, nullptr, nullptr, {});
}

TestCa::~TestCa() = default;

QByteArray TestCa::certificatePem() const
{
    return certificatePemOf(d->cert);
}

TlsIdentity TestCa::issue(const QStringList &names) const
{
    EVP_PKEY *key = newKey();
    // The common name is the first name, or empty when names is empty.
    X509 *cert = makeCertificate(key, names.value(0), d->cert, d->key, names);
    TlsIdentity id;
    id.certificatePem = certificatePemOf(cert);
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    id.keyPem = fromBio(bio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return id;
}
