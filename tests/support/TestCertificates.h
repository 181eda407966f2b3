#pragma once
// Certificates for the TLS fakes, made when a test runs: a certificate authority of the test,
// and server certificates that it signs (EC P-256, SHA-256, valid from an hour ago for a week).
//
//   TestCa ca(QStringLiteral("Dovrek test CA"));
//   FakeSoapServer server(ca.issue({QStringLiteral("127.0.0.1")}));
//   options.caFile = file holding ca.certificatePem();
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// What a TLS server presents: its certificate and private key, PEM.
struct TlsIdentity
{
    QByteArray certificatePem;
    QByteArray keyPem;
};

class TestCa
{
public:
    explicit TestCa(const QString &commonName);
    ~TestCa();
    TestCa(const TestCa &) = delete;
    TestCa &operator=(const TestCa &) = delete;

    QByteArray certificatePem() const;
    // A server certificate for `names` (an IPv4 or IPv6 address goes in as an IP address,
    // anything else as a DNS name), signed by this authority.
    TlsIdentity issue(const QStringList &names) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
