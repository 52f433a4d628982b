/*
 * Parses a PEM certificate and its key file with OpenSSL and flattens the result into a CertInfo
 * of plain strings, times and flags that a test can compare. readCert handles the certificate
 * first and stops with err set when it does not parse; names, dates, serial number, signature and
 * extensions are then taken from that one X509 object. The key file comes last and is compared
 * with the certificate's public key. Trouble with the key leaves err empty and shows only in
 * keyPemType and keyMatches.
 */
#include "tests/support/cert_check.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace ovtest {

namespace {
std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Entries keep the order of the certificate and their values are copied byte for byte by length: O
// with value A, then CN with value b, gives "O=A,CN=b".
std::string nameText(X509_NAME* n) {
    std::string out;
    for (int i = 0; i < X509_NAME_entry_count(n); ++i) {
        X509_NAME_ENTRY* e = X509_NAME_get_entry(n, i);
        int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(e));
        ASN1_STRING* d = X509_NAME_ENTRY_get_data(e);
        if (!out.empty()) out += ",";
        out += OBJ_nid2sn(nid);
        out += "=";
        out.append(reinterpret_cast<const char*>(ASN1_STRING_get0_data(d)), size_t(ASN1_STRING_length(d)));
    }
    return out;
}

std::time_t asTime(const ASN1_TIME* t) {
    std::tm tm{};
    // A time that cannot be parsed becomes 0, the same value as an unset field of CertInfo.
    if (ASN1_TIME_to_tm(t, &tm) != 1) return 0;
    // The broken-down time is in UTC, so timegm is needed; mktime would shift it by the local time
    // zone.
    return timegm(&tm);
}
}  // namespace

CertInfo readCert(const std::string& certPath, const std::string& keyPath) {
    CertInfo c;
    std::string pem = slurp(certPath);
    BIO* b = BIO_new_mem_buf(pem.data(), int(pem.size()));
    X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    if (!x) {
        c.err = "certificat illisible";
        ERR_clear_error();
        return c;
    }
    c.subject = nameText(X509_get_subject_name(x));
    c.issuer = nameText(X509_get_issuer_name(x));
    c.notBefore = asTime(X509_get0_notBefore(x));
    c.notAfter = asTime(X509_get0_notAfter(x));
    BIGNUM* sn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
    // At most 62 bits means at most 2^62 - 1. The sign is tested apart because BN_num_bits counts
    // the magnitude only.
    c.serialBelow2to62 = sn && !BN_is_negative(sn) && BN_num_bits(sn) <= 62;
    BN_free(sn);
    c.sigAlg = OBJ_nid2ln(X509_get_signature_nid(x));
    // Borrowed from x and not freed here, so x has to live until the key comparison further down
    // is done.
    EVP_PKEY* pub = X509_get0_pubkey(x);
    char curve[64] = {0};
    size_t len = 0;
    if (pub && EVP_PKEY_get_utf8_string_param(pub, "group", curve, sizeof curve, &len) == 1) c.curve = curve;
    c.selfSigned = pub && X509_verify(x, pub) == 1;

    uint32_t ku = X509_get_key_usage(x);
    // The whole mask is compared, not one bit: digital signature (128) together with key
    // encipherment (32) gives "160".
    c.keyUsage = ku == KU_DIGITAL_SIGNATURE ? "digitalSignature" : std::to_string(ku);
    uint32_t xku = X509_get_extended_key_usage(x);
    c.extKeyUsage = xku == XKU_SSL_SERVER ? "serverAuth" : std::to_string(xku);
    BASIC_CONSTRAINTS* bc =
        static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(x, NID_basic_constraints, nullptr, nullptr));
    if (bc) {
        c.basicConstraints = true;
        c.isCA = bc->ca != 0;
        BASIC_CONSTRAINTS_free(bc);
    }
    GENERAL_NAMES* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
        GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
        // Names of other kinds are skipped, and so are IP addresses that are not 4 bytes long,
        // such as IPv6 ones.
        if (g->type == GEN_DNS) {
            c.dns.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName)),
                               size_t(ASN1_STRING_length(g->d.dNSName)));
        } else if (g->type == GEN_IPADD && ASN1_STRING_length(g->d.iPAddress) == 4) {
            const unsigned char* p = ASN1_STRING_get0_data(g->d.iPAddress);
            char buf[32];
            std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
            c.ips.push_back(buf);
        }
    }
    GENERAL_NAMES_free(names);

    std::string keyPem = slurp(keyPath);
    BIO* kb = BIO_new_mem_buf(keyPem.data(), int(keyPem.size()));
    char* type = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long dlen = 0;
    if (PEM_read_bio(kb, &type, &header, &data, &dlen) == 1) {
        c.keyPemType = type;
        // d2i_PrivateKey moves the pointer it is given, so it works on a copy and data still
        // points to the start of the block for OPENSSL_free.
        const unsigned char* p = data;
        EVP_PKEY* priv = d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, dlen);
        c.keyMatches = priv && pub && EVP_PKEY_eq(priv, pub) == 1;
        EVP_PKEY_free(priv);
        OPENSSL_free(type);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    BIO_free(kb);
    X509_free(x);
    ERR_clear_error();
    return c;
}

}  // namespace ovtest
