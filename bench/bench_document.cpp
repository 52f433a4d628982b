// The shared document against simdjson as the anchor, side by side:
//   - encoding the store file vs simdjson's serialisation of the same document;
//   - memory of the loaded document vs the size of its JSON text;
//   - reading and applying 400,000 element-addressed operations on arrays of
//     20,000 elements vs simdjson parsing the same batch text.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>

#include <cstdio>
#include <string>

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
    Store s("nouveau");
    s.doc = school();
    s.rev = 123456;
    std::string out, err;
    for (auto _ : st) {
        s.encodeLocked(out, err);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(out.size()));
    st.counters["MiB"] = double(out.size()) / (1 << 20);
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
        std::vector<Op> ops;
        parseBatch(text, ops, text.capacity());
        size_t n = applyOps(doc, ops);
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
    std::vector<Op> ops;
    parseBatch(batchText(), ops);
    for (auto _ : st) {
        st.PauseTiming();
        json::Value doc = base;
        st.ResumeTiming();
        size_t n = applyOps(doc, ops);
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

}  // namespace

BENCHMARK_MAIN();
