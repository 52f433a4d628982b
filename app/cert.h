// The server's self-signed TLS certificate, kept in the data folder.
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "platform/result.h"

namespace app {

// Both files exist and match.
struct certFiles {
    std::string cert;  // path of "certificat.pem"
    std::string key;   // path of "certificat_cle.pem"
    bool made = false; // a new certificate was written
};

// Reuses the certificate of the data folder when it is readable, more than
// 30 days from its expiry, names every current address and matches its key;
// otherwise makes and writes a new one. A failure says which step failed
// ("génération de la clé impossible", "écriture du certificat impossible :
// ...", ...).
platform::Result<certFiles> ensureCert(const std::string& dataDir);
// The same with the current addresses and the host name given (the time is
// that of the server's clock).
platform::Result<certFiles> ensureCertWith(const std::string& dataDir, const std::vector<std::string>& ips, const std::string& hostName);
// The computer's host name, empty when it cannot be read.
std::string hostName();

}  // namespace app
