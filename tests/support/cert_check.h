// Reads a certificate and its key file back with OpenSSL, for tests.
#pragma once
#include <ctime>
#include <string>
#include <vector>

namespace ovtest {

struct CertInfo {
    std::string err;                // empty when the certificate was read
    std::string subject, issuer;    // "O=...,CN=..." in the order of the certificate
    std::time_t notBefore = 0, notAfter = 0;
    bool serialBelow2to62 = false;
    std::string curve;              // short name of the key's curve
    std::string sigAlg;             // long name of the signature algorithm
    bool selfSigned = false;        // verifies with its own key
    std::string keyUsage;           // "digitalSignature" when only that bit is set, else the bits
    std::string extKeyUsage;        // "serverAuth" when that is the only purpose
    bool basicConstraints = false, isCA = false;
    std::vector<std::string> ips, dns;
    std::string keyPemType;         // type of the key file's PEM block
    bool keyMatches = false;        // the key file holds the certificate's private key
};

CertInfo readCert(const std::string& certPath, const std::string& keyPath);

}  // namespace ovtest
