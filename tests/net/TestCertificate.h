#pragma once
// A self-signed certificate made at test time, so no key material lives in the tree.
#include <string>

#include <boost/asio/ssl.hpp>

struct TestCertificate {
    std::string certificatePem;
    std::string privateKeyPem;

    // subjectAltName in OpenSSL's notation, e.g. "IP:127.0.0.1" or "DNS:other.invalid".
    static TestCertificate SelfSigned(const std::string& subjectAltName);

    // A server context presenting this certificate.
    void Use(boost::asio::ssl::context& context) const;
    void WriteCertificate(const std::string& path) const;
};
