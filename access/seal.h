// Secret sealing: protected bytes tied to the account that runs the server
// (platform/dpapi), and the printable sealed text "ov1:" + Base64 for secrets
// kept inside JSON files. A failure's text is the platform layer's
// ("DPAPI : ..."), or the format's ("format inconnu", the Base64 decoder's).
#pragma once
#include <string>
#include <string_view>

#include "platform/result.h"

namespace auth {

// Raw protection (the whole content of cle_reseau.scellee and acces_distant.scelle).
platform::Result<std::string> dpapiProtect(std::string_view plain);
platform::Result<std::string> dpapiUnprotect(std::string_view blob);

// "" -> ""; otherwise "ov1:" + standard Base64 of the protected bytes.
platform::Result<std::string> sealText(std::string_view plain);
// "" -> ""; "ov1:..." -> the plain text; anything else: the failure "format inconnu".
platform::Result<std::string> unsealText(std::string_view sealed);

// The older record form of sealText and unsealText: the value (empty on a
// failure) and the failure's text (empty on success). It stays for the
// callers not converted yet (backup/ and its tests).
struct sealRes {
    std::string value;
    std::string err;  // empty on success
};
inline sealRes fromResult(platform::Result<std::string> r) {
    if (!r) return sealRes{{}, r.error()};
    return sealRes{std::move(*r), {}};
}
inline sealRes seal(std::string_view plain) { return fromResult(sealText(plain)); }
inline sealRes unseal(std::string_view sealed) { return fromResult(unsealText(sealed)); }

}  // namespace auth
