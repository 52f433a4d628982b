// The shared document against simdjson as the anchor, side by side:
//   - encoding the store file vs simdjson's serialisation of the same document;
//   - memory of the loaded document vs the size of its JSON text;
//   - reading and applying 400,000 element-addressed operations on arrays of
//     20,000 elements vs simdjson parsing the same batch text;
//   - an automatic backup of the school (snapshot, envelope, key derivation,
//     AES-256-GCM, Base64, durable write) vs OpenSSL's PBKDF2-SHA256 of
//     210,000 rounds plus AES-256-GCM of the document's bytes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <simdjson.h>
#include <stdlib.h>

#include <filesystem>

#include <cstdio>
#include <string>

#include "backup/bk_mgr.h"
#include "backup/encrypt.h"
#include "backup/rotate.h"
#include "backup/serve.h"
#include "backup/verify.h"
#include "backup/snapshot.h"
#include "bench/gen_school.h"
#include "document/ops.h"
#include "document/store.h"
#include "json/reader.h"
#include "json/writer.h"

namespace {

constexpr size_t kArrays = 4, kElems = 20000, kOps = 400000;

const json::Value& school() {
    static json::Value doc = genSchool();
    return doc;
}
const std::string& schoolText() {
    static std::string text = json::toJson(school());
    return text;
}
const std::string& batchText() {
    static std::string t = genFieldBatch(kArrays, kElems, kOps);
    return t;
}

void BM_StoreFileEncode(benchmark::State& st) {
    document::Store s("nouveau");
    s.doc = school();
    s.rev = 123456;
    size_t bytes = 0;
    for (auto _ : st) {
        platform::Result<std::string> out = s.encodeLocked();
        if (!out) return st.SkipWithError(out.error().c_str());
        bytes = out->size();
        benchmark::DoNotOptimize(out->data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes));
    st.counters["MiB"] = double(bytes) / (1 << 20);
}
BENCHMARK(BM_StoreFileEncode)->Unit(benchmark::kMillisecond);

void BM_SimdjsonToString(benchmark::State& st) {
    simdjson::dom::parser p;
    simdjson::dom::element root;
    if (p.parse(schoolText()).get(root)) {
        st.SkipWithError("simdjson parse failed");
        return;
    }
    std::string out;
    for (auto _ : st) {
        out = simdjson::to_string(root);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_SimdjsonToString)->Unit(benchmark::kMillisecond);

// Heap bytes in use (glibc's own count): the loaded tree against its text.
void BM_LoadedDocumentMemory(benchmark::State& st) {
    const std::string& text = schoolText();
    double ratio = 0, treeBytes = 0;
    for (auto _ : st) {
        malloc_trim(0);
        size_t before = mallinfo2().uordblks;
        auto v = json::parse(text);
        size_t after = mallinfo2().uordblks;
        treeBytes = double(after - before);
        ratio = treeBytes / double(text.size());
        benchmark::DoNotOptimize(v);
    }
    st.counters["text_MiB"] = double(text.size()) / (1 << 20);
    st.counters["tree_MiB"] = treeBytes / (1 << 20);
    st.counters["tree_per_text"] = ratio;
}
BENCHMARK(BM_LoadedDocumentMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ReadAndApplyFieldBatch(benchmark::State& st) {
    const json::Value base = genArrays(kArrays, kElems);
    // As the server keeps it: with room for the parser's padding.
    std::string text;
    text.reserve(batchText().size() + 64);
    text = batchText();
    for (auto _ : st) {
        st.PauseTiming();
        json::Value doc = base;
        st.ResumeTiming();
        std::vector<document::Op> ops;
        if (!document::parseBatch(text, ops, text.capacity())) return st.SkipWithError("batch");
        size_t n = document::applyOps(doc, ops);
        benchmark::DoNotOptimize(n);
        st.PauseTiming();
        doc = json::Value();
        ops.clear();
        st.ResumeTiming();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(kOps));
    st.counters["batch_MiB"] = double(text.size()) / (1 << 20);
}
BENCHMARK(BM_ReadAndApplyFieldBatch)->Unit(benchmark::kMillisecond);

void BM_ApplyFieldBatchOnly(benchmark::State& st) {
    const json::Value base = genArrays(kArrays, kElems);
    std::vector<document::Op> ops;
    if (!document::parseBatch(batchText(), ops)) return st.SkipWithError("batch");
    for (auto _ : st) {
        st.PauseTiming();
        json::Value doc = base;
        st.ResumeTiming();
        size_t n = document::applyOps(doc, ops);
        benchmark::DoNotOptimize(n);
        st.PauseTiming();
        doc = json::Value();
        st.ResumeTiming();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(kOps));
}
BENCHMARK(BM_ApplyFieldBatchOnly)->Unit(benchmark::kMillisecond);

void BM_SimdjsonParseBatch(benchmark::State& st) {
    const std::string& text = batchText();
    simdjson::padded_string padded(text);
    simdjson::dom::parser p;
    for (auto _ : st) {
        simdjson::dom::element root;
        auto err = p.parse(padded).get(root);
        benchmark::DoNotOptimize(err);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_SimdjsonParseBatch)->Unit(benchmark::kMillisecond);

// The backup files go to a folder of their own, removed at the end.
struct BackupFolder {
    std::string path;
    BackupFolder() {
        char t[] = "/tmp/ov-bench-backup-XXXXXX";
        if (::mkdtemp(t)) path = t;
    }
    ~BackupFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

void BM_BackupOfSchool(benchmark::State& st) {
    BackupFolder dir;
    std::unique_ptr<backup::bkMgr> m = backup::newBkMgr(dir.path + "/sauvegardes", dir.path + "/cfg");
    m->cfg.Pass = "mot-de-passe-banc";
    m->cfg.KeepLocal = 3;
    document::Store s("nouveau");
    s.doc = school();
    s.rev = 123456;
    s.bk = m.get();
    for (auto _ : st) {
        backup::bkResult r = backup::runBackup(s);
        if (!r.err.empty()) {
            st.SkipWithError(r.err.c_str());
            return;
        }
    }
    st.counters["doc_MB"] = double(schoolText().size()) / 1e6;
}
BENCHMARK(BM_BackupOfSchool)->Unit(benchmark::kMillisecond)->UseRealTime();

// The part of a backup that is the server's own: the snapshot's encoding and
// the "ovbk" envelope around it (the document as an escaped string, its SHA-256).
void BM_EnvelopeOfSchool(benchmark::State& st) {
    for (auto _ : st) {
        backup::snapSource src = backup::snapOf(school(), 123456);
        std::string env = backup::envelopeOf(src, std::chrono::system_clock::now());
        benchmark::DoNotOptimize(env.data());
    }
}
BENCHMARK(BM_EnvelopeOfSchool)->Unit(benchmark::kMillisecond);

// Anchors: the two costs no backup can avoid, as OpenSSL does them.
void BM_AnchorPbkdf2(benchmark::State& st) {
    unsigned char key[32], salt[16] = {1, 2, 3};
    const char pass[] = "mot-de-passe-banc";
    for (auto _ : st) {
        PKCS5_PBKDF2_HMAC(pass, int(sizeof pass - 1), salt, sizeof salt, 210000, EVP_sha256(), sizeof key, key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_AnchorPbkdf2)->Unit(benchmark::kMillisecond);

void BM_AnchorAesGcmOfSchool(benchmark::State& st) {
    const std::string& text = schoolText();
    std::string out(text.size() + 16, '\0');
    unsigned char key[32] = {7}, iv[12] = {9}, tag[16];
    for (auto _ : st) {
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        int len = 0;
        EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key, iv);
        EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &len,
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
        EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char*>(out.data()) + len, &len);
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag);
        EVP_CIPHER_CTX_free(c);
        benchmark::DoNotOptimize(tag);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_AnchorAesGcmOfSchool)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
