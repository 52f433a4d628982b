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

sealRes dpapiProtect(std::string_view plain) {
    auto r = platform::dpapi(platform::dpapiDir::protect, plain, sealEntropy);
    if (!r) return sealRes{{}, r.error()};
    return sealRes{std::move(*r), {}};
}

sealRes dpapiUnprotect(std::string_view blob) {
    auto r = platform::dpapi(platform::dpapiDir::unprotect, blob, sealEntropy);
    if (!r) return sealRes{{}, r.error()};
    return sealRes{std::move(*r), {}};
}

sealRes seal(std::string_view plain) {
    if (plain.empty()) return {};
    sealRes p = dpapiProtect(plain);
    if (!p.err.empty()) return sealRes{{}, std::move(p.err)};
    return sealRes{"ov1:" + platform::crypto::base64(p.value), {}};
}

sealRes unseal(std::string_view sealed) {
    if (sealed.empty()) return {};
    if (sealed.size() < 4 || sealed.substr(0, 4) != "ov1:") return sealRes{{}, "format inconnu"};
    auto raw = platform::crypto::unbase64(sealed.substr(4));
    if (!raw) return sealRes{{}, raw.error()};
    sealRes u = dpapiUnprotect(*raw);
    if (!u.err.empty()) return sealRes{{}, std::move(u.err)};
    return u;
}

}  // namespace auth
