/*
 * Supplies the server's certificate and key files: an existing pair is kept while it passes a set
 * of checks, otherwise a self-signed P-256 certificate is built with OpenSSL and written in its
 * place. ensureCert gathers the local addresses and host name for ensureCertWith, which asks
 * reusable first and, on false, makes the key, fields, names and signature before saving. The
 * helpers share OpenSSL's error queue, cleared after the tests on existing files so that sslErr
 * reports the step that really failed.
 */
#include "app/cert.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/clock.h"
#include "platform/fs.h"
#include "server/netif.h"

namespace app {

namespace {

constexpr long kValidDays = 3650;
// A new certificate stays reusable for about 3620 days (3650 - 30). The age is tested only when
// ensureCertWith is called, which main does once per start.
constexpr long kRenewBeforeDays = 30;

// The pointer type held by Own picks the matching free function, so using Own with another OpenSSL
// type needs an overload here.
struct Free {
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
    void operator()(GENERAL_NAMES* p) const { GENERAL_NAMES_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(ASN1_OCTET_STRING* p) const { ASN1_OCTET_STRING_free(p); }
};
template <class T> using Own = std::unique_ptr<T, Free>;

// Takes the oldest queued OpenSSL error and drops the others, so that the next failure does not
// report a stale cause. With an empty queue the text is just `what`.
std::string sslErr(const char* what) {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    std::string s = what;
    if (e) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        s += " : ";
        s += buf;
    }
    return s;
}

// The first PEM block of the file, of any type, parsed as a certificate.
Own<X509> readFirstCert(const std::string& path) {
    auto text = platform::readFile(path);
    if (!text) return nullptr;
    Own<BIO> bio(BIO_new_mem_buf(text->data(), int(text->size())));
    if (!bio) return nullptr;
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    // d2i_X509 moves the pointer it is given, so it gets a copy and data keeps the address to
    // free. A block that is not a certificate, such as a leading key, gives null, which reusable
    // takes as "make a new pair".
    const unsigned char* p = data;
    Own<X509> cert(d2i_X509(nullptr, &p, len));
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    ERR_clear_error();
    return cert;
}

// Gives the certificate's IP names as dotted IPv4 text, since reusable compares strings. A missing
// name extension gives an empty list; DNS names and plain IPv6 addresses are left out.
std::vector<std::string> certIPs(X509* cert) {
    std::vector<std::string> out;
    Own<GENERAL_NAMES> names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    if (!names) return out;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        GENERAL_NAME* g = sk_GENERAL_NAME_value(names.get(), i);
        if (g->type != GEN_IPADD) continue;
        const unsigned char* b = ASN1_STRING_get0_data(g->d.iPAddress);
        int n = ASN1_STRING_length(g->d.iPAddress);
        char buf[64];
        if (n == 4) {
            std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
            out.push_back(buf);
        } else if (n == 16) {
            // An IPv4 address in IPv4-mapped form still names that address.
            static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
            if (std::equal(mapped, mapped + 12, b)) {
                std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[12], b[13], b[14], b[15]);
                out.push_back(buf);
            }
        }
    }
    return out;
}

// Loads both files into a temporary TLS context and lets OpenSSL check that they belong together.
// An absent file, bad PEM and a mismatch all give false.
bool filesMatch(const std::string& certPath, const std::string& keyPath) {
    Own<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()));
    bool ok = ctx && SSL_CTX_use_certificate_chain_file(ctx.get(), certPath.c_str()) == 1 &&
              SSL_CTX_use_PrivateKey_file(ctx.get(), keyPath.c_str(), SSL_FILETYPE_PEM) == 1 &&
              SSL_CTX_check_private_key(ctx.get()) == 1;
    ERR_clear_error();
    return ok;
}

// One failed test makes ensureCertWith replace the pair. Extra addresses in the certificate do no
// harm, and the host name is not compared, so renaming the computer keeps the certificate.
bool reusable(const std::string& certPath, const std::string& keyPath, std::time_t now,
              const std::vector<std::string>& ips) {
    Own<X509> cert = readFirstCert(certPath);
    if (!cert) return false;
    // Still valid for more than 30 days.
    std::time_t limit = now + kRenewBeforeDays * 86400;
    // X509_cmp_time gives 0 for an unreadable date and -1 for one at or before limit; both lead to
    // a new certificate.
    if (X509_cmp_time(X509_get0_notAfter(cert.get()), &limit) <= 0) return false;
    std::vector<std::string> named = certIPs(cert.get());
    for (auto& ip : ips)
        if (std::find(named.begin(), named.end(), ip) == named.end()) return false;
    return filesMatch(certPath, keyPath);
}

bool addExt(X509* cert, int nid, const char* value, X509V3_CTX* ctx) {
    Own<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

bool addIP(GENERAL_NAMES* names, const std::string& ip) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(ip.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 ||
        d > 255)
        return false;
    unsigned char bytes[4] = {(unsigned char)a, (unsigned char)b, (unsigned char)c, (unsigned char)d};
    GENERAL_NAME* g = GENERAL_NAME_new();
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
    if (!g || !os || ASN1_OCTET_STRING_set(os, bytes, 4) != 1) {
        GENERAL_NAME_free(g);
        ASN1_OCTET_STRING_free(os);
        return false;
    }
    // Ownership moves here: os now belongs to g, and the push hands g to names, so neither may be
    // freed separately afterwards.
    GENERAL_NAME_set0_value(g, GEN_IPADD, os);
    sk_GENERAL_NAME_push(names, g);
    return true;
}

bool addDNS(GENERAL_NAMES* names, const std::string& dns) {
    GENERAL_NAME* g = GENERAL_NAME_new();
    ASN1_IA5STRING* s = ASN1_IA5STRING_new();
    if (!g || !s || ASN1_STRING_set(s, dns.data(), int(dns.size())) != 1) {
        GENERAL_NAME_free(g);
        ASN1_IA5STRING_free(s);
        return false;
    }
    GENERAL_NAME_set0_value(g, GEN_DNS, s);
    sk_GENERAL_NAME_push(names, g);
    return true;
}

}  // namespace

std::string hostName() {
    // Zeroed, with the last byte withheld from gethostname, so a name that is cut short is still
    // terminated.
    char buf[256] = {0};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

platform::Result<certFiles> ensureCert(const std::string& dataDir) {
    return ensureCertWith(dataDir, http::localIPs(), hostName());
}

platform::Result<certFiles> ensureCertWith(const std::string& dataDir, const std::vector<std::string>& ips,
                                           const std::string& host) {
    std::time_t now = std::time_t(platform::clock::unixSeconds());
    certFiles out;
    std::string certPath = platform::joinPath(dataDir, "certificat.pem");
    std::string keyPath = platform::joinPath(dataDir, "certificat_cle.pem");
    if (reusable(certPath, keyPath, now, ips)) {
        out.cert = certPath;
        out.key = keyPath;
        return out;
    }

    Own<EVP_PKEY> key(EVP_EC_gen("P-256"));
    if (!key) return platform::Status::fail(sslErr("génération de la clé impossible"));

    Own<X509> cert(X509_new());
    if (!cert) return platform::Status::fail(sslErr("création du certificat impossible"));
    X509_set_version(cert.get(), X509_VERSION_3);

    // Serial number: uniform in [0, 2^62).
    unsigned char rnd[8];
    if (RAND_bytes(rnd, sizeof rnd) != 1) return platform::Status::fail(sslErr("tirage du numéro de série impossible"));
    // The bytes are read as big-endian, so this clears the number's top two bits (0xff becomes
    // 0x3f) and keeps the serial from being negative.
    rnd[0] &= 0x3f;
    Own<BIGNUM> serial(BN_bin2bn(rnd, sizeof rnd, nullptr));
    if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
        return platform::Status::fail(sslErr("numéro de série impossible"));

    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Ecole"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Orvane - reseau de l'ecole"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);

    // Starting an hour back lets a post whose clock is up to an hour slow accept the new
    // certificate.
    if (!X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, -3600, &now) ||
        !X509_time_adj_ex(X509_getm_notAfter(cert.get()), int(kValidDays), 0, &now))
        return platform::Status::fail(sslErr("dates du certificat impossibles"));
    X509_set_pubkey(cert.get(), key.get());

    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    if (!addExt(cert.get(), NID_key_usage, "critical,digitalSignature", &v3) ||
        !addExt(cert.get(), NID_ext_key_usage, "serverAuth", &v3) ||
        !addExt(cert.get(), NID_basic_constraints, "critical,CA:FALSE", &v3))
        return platform::Status::fail(sslErr("extensions du certificat impossibles"));

    Own<GENERAL_NAMES> names(GENERAL_NAMES_new());
    // Once namesOk is false the later additions are skipped, and the single test below reports the
    // failure. An empty host just leaves out its entry.
    bool namesOk = names && addDNS(names.get(), "localhost");
    if (namesOk && !host.empty()) namesOk = addDNS(names.get(), host);
    if (namesOk) namesOk = addIP(names.get(), "127.0.0.1");
    for (auto& ip : ips)
        if (namesOk) namesOk = addIP(names.get(), ip);
    if (!namesOk || X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) != 1)
        return platform::Status::fail(sslErr("noms du certificat impossibles"));

    // The signature covers all that was set above, so any change to cert must come before this
    // call.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return platform::Status::fail(sslErr("signature du certificat impossible"));

    Own<BIO> certBio(BIO_new(BIO_s_mem()));
    Own<BIO> keyBio(BIO_new(BIO_s_mem()));
    if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey_traditional(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return platform::Status::fail(sslErr("encodage du certificat impossible"));
    // p points into memory the BIO owns, hence the copies into strings. The key's bytes are then
    // wiped in the BIO too.
    char* p = nullptr;
    long n = BIO_get_mem_data(certBio.get(), &p);
    std::string certPem(p, size_t(n));
    n = BIO_get_mem_data(keyBio.get(), &p);
    std::string keyPem(p, size_t(n));
    OPENSSL_cleanse(p, size_t(n));

    // If the key cannot be written after this, the new certificate does not match the key file on
    // disk; filesMatch then rejects the pair at the next start and a new one is made.
    if (platform::Status st = platform::writeDurable(certPath, certPem, 0600); !st)
        return st.prefixed("écriture du certificat impossible : ");
    platform::Status keySt = platform::writeDurable(keyPath, keyPem, 0600);
    // Wiped before the status is tested, so that a failed write clears the key text as well.
    OPENSSL_cleanse(keyPem.data(), keyPem.size());
    if (!keySt) return keySt.prefixed("écriture de la clé du certificat impossible : ");
    out.cert = certPath;
    out.key = keyPath;
    out.made = true;
    return out;
}

}  // namespace app
