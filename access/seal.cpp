#include "access/seal.h"

#include "platform/crypto.h"
#include "platform/dpapi.h"

namespace auth {

namespace {
// The entropy label of every protection call; it must never change, or sealed
// values written by earlier builds could no longer be opened.
constexpr std::string_view sealEntropy = "Orvane-reseau-scellement-1";
static_assert(sealEntropy.size() == 26);
}  // namespace

platform::Result<std::string> dpapiProtect(std::string_view plain) {
    return platform::dpapi(platform::dpapiDir::protect, plain, sealEntropy);
}

platform::Result<std::string> dpapiUnprotect(std::string_view blob) {
    return platform::dpapi(platform::dpapiDir::unprotect, blob, sealEntropy);
}

platform::Result<std::string> sealText(std::string_view plain) {
    if (plain.empty()) return std::string();
    platform::Result<std::string> p = dpapiProtect(plain);
    if (!p) return p.status();
    return "ov1:" + platform::crypto::base64(*p);
}

platform::Result<std::string> unsealText(std::string_view sealed) {
    if (sealed.empty()) return std::string();
    if (sealed.size() < 4 || sealed.substr(0, 4) != "ov1:") return platform::Status::fail("format inconnu");
    platform::Result<std::string> raw = platform::crypto::unbase64(sealed.substr(4));
    if (!raw) return raw.status();
    return dpapiUnprotect(*raw);
}

}  // namespace auth
