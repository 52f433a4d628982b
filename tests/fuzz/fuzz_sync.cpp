// A synchronisation body on arbitrary bytes: reading never crashes, and an
// accepted batch gives the same document whether element look-ups go through
// the per-batch index, an index kept across batches, or a plain scan.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include <string_view>

#include "document/check.h"
#include "document/ops.h"
#include "document/sync.h"
#include "json/reader.h"
#include "json/writer.h"

namespace {

const char* startDoc =
    R"({"eleves":[{"id":1,"nom":"a"},{"id":"1"},{"id":2,"notes":[{"id":1},{"id":1}]},3,{"t":"T"}],)"
    R"("journal":[{"t":"T","u":"U","a":"A","d":"D"}],"seq":{"recu":4},"n":1})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    document::syncReq q;
    if (!document::parseSyncBody(text, q)) return 0;
    static const json::Value start = *json::parse(startDoc);
    json::Value a = start, b = start;
    size_t na = document::applyOps(a, q.ops, true);
    size_t nb = document::applyOps(b, q.ops, false);
    if (na != nb || !(a == b)) __builtin_trap();
    if (!a.isObject()) __builtin_trap();
    // The batch cut in two, both halves through one kept index, gives the
    // same document again.
    {
        json::Value c = start;
        std::shared_ptr<document::opIndex> idx = document::newOpIndex();
        size_t half = q.ops.size() / 2;
        std::vector<document::Op> first(q.ops.begin(), q.ops.begin() + long(half)),
            second(q.ops.begin() + long(half), q.ops.end());
        size_t nc = document::applyOps(c, first, *idx);
        nc += document::applyOps(c, second, *idx);
        if (nc != na || !(c == a)) __builtin_trap();
    }
    (void)document::fingerprints(a);
    // The kept operations text is valid JSON (it is sent to other posts as is).
    if (q.hasOps && !json::parse(q.opsRaw)) __builtin_trap();
    return 0;
}
