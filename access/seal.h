// Secret sealing: protected bytes tied to the account that runs the server
// (platform/dpapi), and the printable sealed text "ov1:" + Base64 for secrets
// kept inside JSON files.
#pragma once
#include <string>
#include <string_view>

namespace auth {

struct sealRes {
    std::string value;
    std::string err;  // empty on success; "DPAPI : ..." from the platform layer
};

// Raw protection (the whole content of cle_reseau.scellee and acces_distant.scelle).
sealRes dpapiProtect(std::string_view plain);
sealRes dpapiUnprotect(std::string_view blob);

// "" -> ""; otherwise "ov1:" + standard Base64 of the protected bytes.
sealRes seal(std::string_view plain);
// "" -> ""; "ov1:..." -> the plain text; anything else: error "format inconnu".
sealRes unseal(std::string_view sealed);

}  // namespace auth
