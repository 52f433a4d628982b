// The synchronisation request and its reading (document/body.cpp), and the
// limits of a synchronisation; the synchronisation itself is
// Store::syncLocked (document/store.h, document/sync.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/ops.h"
#include "platform/result.h"

namespace document {

constexpr size_t syncBodyLimit = 83886080;  // 80 MiB: a first upload of a whole document
constexpr size_t reserveBodyLimit = 4096;
constexpr size_t logKeep = 6000;
// A synchronisation tried on the event loop carries at most this many bytes of operations.
constexpr size_t syncOnLoopMax = 16384;
// The operation log also keeps at most this many bytes of operations (its
// last entry always stays): a post further behind reloads the document.
constexpr size_t logKeepBytes = 64u << 20;
constexpr size_t peerUserMax = 40;
constexpr size_t cidMax = 64;

struct syncReq {
    std::string cid;
    int64_t since = 0;
    std::string user;
    bool hasOps = false;     // "ops" present and not null
    std::string opsRaw;      // the operations array exactly as received
    std::vector<Op> ops;
    bool chk = false;
};

// Reads a synchronisation body into `out`. A failure's text is the error
// code of the reply ("REQUETE" for a body that does not parse or a bad client
// id, "OPS" for a bad batch). Nesting deeper than json::maxDepth is refused as
// "REQUETE".
platform::Status parseSyncBody(std::string_view body, syncReq& out);

// Operations whose value would put the document deeper than the reader
// accepts (json::maxDepth, counted in the store file) are marked invalid, so
// that they are skipped: what is accepted can always be read back.
void skipTooDeep(std::vector<Op>& ops);

}  // namespace document
