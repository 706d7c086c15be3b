/*
 * Generates a new P-256 key and a self-signed X.509 v3 certificate that carries the caller's
 * subjectAltName, and keeps both as PEM text. Use loads the pair into a server context, and
 * WriteCertificate saves only the certificate, which the client then trusts as its CA. A checked
 * step that fails throws std::runtime_error naming that step.
 */
#include "tests/net/TestCertificate.h"

#include <fstream>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {
// Frees OpenSSL objects through their own free functions, so nothing leaks when Require throws
// midway.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void Require(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void AddExtension(X509* certificate, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are both the certificate itself, since it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Require(extension != nullptr, "extension");
    // X509_add_ext keeps a copy, so the parsed extension is freed here.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

std::string Text(BIO* bio)
{
    char* data = nullptr;
    // The memory BIO's data is not NUL-terminated, so the length bounds the copy.
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(length));
}
}

TestCertificate TestCertificate::SelfSigned(const std::string& subjectAltName)
{
    Key key(EVP_EC_gen("P-256"));
    Require(key != nullptr, "key");
    Certificate certificate(X509_new());
    Require(certificate != nullptr, "certificate");
    // A field value of 2 means X.509 v3.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("hub test server"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    // Marked as a CA so that the same certificate, written to ca.pem, can vouch for itself.
    AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate.get(), NID_subject_alt_name, subjectAltName);
    Require(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signature");

    TestCertificate result;
    Bio certificateText(BIO_new(BIO_s_mem()));
    Require(PEM_write_bio_X509(certificateText.get(), certificate.get()) == 1, "certificate PEM");
    result.certificatePem = Text(certificateText.get());
    Bio keyText(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted and Use needs no password.
    Require(PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    result.privateKeyPem = Text(keyText.get());
    return result;
}

void TestCertificate::Use(boost::asio::ssl::context& context) const
{
    context.use_certificate_chain(boost::asio::buffer(certificatePem));
    context.use_private_key(boost::asio::buffer(privateKeyPem), boost::asio::ssl::context::pem);
}

void TestCertificate::WriteCertificate(const std::string& path) const
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << certificatePem;
}
