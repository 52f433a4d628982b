/*
 * Checks how a batch of operations is read from JSON and applied to a document. parseBatch turns
 * the text into Op values, each with a path of segments, its flags and its value still as raw
 * text. applyOps then parses those values, changes the document in place and returns how many
 * operations took effect. It can find array elements through an index or by a plain scan; the scan
 * serves as the reference, and both must give the same JSON text and, where compared, the same
 * count.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "document/check.h"
#include "document/ops.h"
#include "document/sync.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"

namespace {

// On bad text the failure is recorded and a default value returned, so the test goes on instead of
// reading an empty result.
json::Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : json::Value();
}

// For batches that are expected to be readable; tests of refused batches call parseBatch
// themselves.
std::vector<document::Op> batch(std::string_view text) {
    std::vector<document::Op> ops;
    std::string err = document::parseBatch(text, ops).error();
    EXPECT_EQ(err, "") << text;
    return ops;
}

// Turns each pair of numbers into a two-element array, so that the fingerprints can be compared as
// text with the "chk" member of the vectors.
json::Value chkJson(const document::chkMap& m) {
    json::Value out = json::Value::object();
    for (const auto& [k, v] : m) {
        json::Value pair = json::Value::array();
        pair.push(json::Value(double(v.first)));
        pair.push(json::Value(double(v.second)));
        out.set(k, pair);
    }
    return out;
}

// The shared vectors: every case through the batch reader, the indexed and the
// plain application, and the fingerprints of the result.
TEST(OpsVectors, EveryCaseGivesItsDocumentCountAndFingerprints) {
    auto text = platform::readFile(std::string(OV_SOURCE_DIR) + "/tests/vectors/ops.json");
    ASSERT_TRUE(text.has_value());
    json::Value cases = parsed(*text);
    ASSERT_TRUE(cases.isArray());
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(cases.asArray().empty());
    for (const json::Value& c : cases.asArray()) {
        std::string name(c.get("name")->asString());
        std::string opsText = json::toJson(*c.get("ops"));
        std::vector<document::Op> ops = batch(opsText);
        for (bool indexed : {true, false}) {
            // A new copy for each mode, because applyOps changes the document in place.
            json::Value doc = *c.get("doc");
            size_t n = document::applyOps(doc, ops, indexed);
            EXPECT_EQ(double(n), c.get("count")->asNumber()) << name;
            EXPECT_EQ(json::toJson(doc), json::toJson(*c.get("expect"))) << name << (indexed ? "" : " (scan)");
        }
        // The fingerprints are taken from the expected document, so this check stays independent
        // of whether applyOps got there.
        EXPECT_EQ(json::toJson(chkJson(document::fingerprints(*c.get("expect")))), json::toJson(*c.get("chk"))) << name;
    }
}

TEST(Ops, IdentifierTexts) {
    // Numbers are written out without an exponent: 1e21 is a 1 with 21 zeros, and the largest
    // double has 17 digits followed by 292 zeros. Digits beyond a double's precision become zeros,
    // and minus zero loses its sign. The number 12 and the text "12" would thus give the same id.
    struct Case { const char* value; std::string id; };
    const Case cases[] = {
        {"12", "12"}, {"1.5", "1.5"}, {"1e21", "1000000000000000000000"}, {"1e-7", "0.0000001"},
        {"-3", "-3"}, {"0", "0"}, {"-0", "0"}, {"-0.0", "0"}, {"-0.25", "-0.25"}, {"123456789012345678", "123456789012345680"},
        {"1.7976931348623157e308", "17976931348623157" + std::string(292, '0')},
        {"5e-324", "0." + std::string(323, '0') + "5"}, {"0.1", "0.1"}, {"1e20", "100000000000000000000"},
        {"\"abc\"", "abc"}, {"\"\"", ""}, {"true", "true"}, {"false", "false"}, {"null", "<nil>"},
    };
    for (const Case& c : cases) EXPECT_EQ(document::idStr(parsed(c.value)), c.id) << c.value;
    // A null pointer, as for a member that is not there, reads like a JSON null.
    EXPECT_EQ(document::idStr(nullptr), "<nil>");
    // Containers get a fixed form that no text of a valid document can take.
    std::string a = document::idStr(parsed("[1]")), o = document::idStr(parsed("{\"a\":1}"));
    EXPECT_NE(a, o);
    // The byte FF never occurs in valid UTF-8, so such an id cannot equal that of a text.
    EXPECT_EQ(a[0], '\xFF');
    // The order of members must not matter, or equal objects would get different ids.
    EXPECT_EQ(document::idStr(parsed("{\"b\":2,\"a\":1}")), document::idStr(parsed("{\"a\":1,\"b\":2}")));
}

// Joins t, u, a and d with '|', in that order whatever the object's own, and ignores other
// members. A missing one becomes "<nil>", so the key keeps its four places. A value that is not an
// object has no key, even a text that looks like one.
TEST(Ops, JournalKeys) {
    EXPECT_EQ(document::jkey(parsed(R"({"t":"T","u":"U","a":"A","d":"D","x":1})")), "T|U|A|D");
    EXPECT_EQ(document::jkey(parsed(R"({"t":1,"d":true})")), "1|<nil>|<nil>|true");
    EXPECT_EQ(document::jkey(parsed("[1]")), "");
    EXPECT_EQ(document::jkey(parsed("\"T|U|A|D\"")), "");
}

TEST(Ops, ParseSegsFromValues) {
    // kinds has one letter for each segment: k for a member name, i for an id, j for a journal
    // key. If an object has both i and j, i wins even when it is null. "j" must be a text, and a
    // path has 1 to 14 segments.
    struct Case { const char* p; bool ok; const char* kinds; };
    const Case cases[] = {
        {R"(["a"])", true, "k"},
        {R"(["a",{"i":7},{"j":"x"},{"i":null,"j":"y"}])", true, "kiji"},
        {R"([])", false, ""},
        {R"(["a",3])", false, ""},
        {R"(["a",{"j":3}])", false, ""},
        {R"(["a",{}])", false, ""},
        {R"(["a",["b"]])", false, ""},
        {R"("a")", false, ""},
        {R"(["a","a","a","a","a","a","a","a","a","a","a","a","a","a"])", true, "kkkkkkkkkkkkkk"},
        {R"(["a","a","a","a","a","a","a","a","a","a","a","a","a","a","a"])", false, ""},
    };
    for (const Case& c : cases) {
        std::vector<document::seg> s;
        bool ok = document::parseSegs(parsed(c.p), s);
        EXPECT_EQ(ok, c.ok) << c.p;
        if (!ok) continue;
        std::string kinds;
        for (const document::seg& x : s) kinds.push_back(x.kind);
        EXPECT_EQ(kinds, c.kinds) << c.p;
    }
    std::vector<document::seg> s;
    ASSERT_TRUE(document::parseSegs(parsed(R"([{"i":1e21},{"i":true}])"), s));
    // Ids are stored as the text idStr gives, so a number, a text or a boolean is compared in one
    // form.
    EXPECT_EQ(s[0].key, "1000000000000000000000");
    EXPECT_EQ(s[1].key, "true");
}

// The batch reader agrees with the value-based segment reading.
TEST(Ops, BatchReaderMatchesParseSegs) {
    // The batch reader goes through the raw text, so these paths try what could differ from
    // reading a parsed value: escapes, a container as id, and i and j in either order.
    const char* paths[] = {
        R"(["a",{"i":7},{"j":"x"}])", R"(["a",{"i":{"z":1,"a":[2]}}])", R"(["é","\u00e9\n"])",
        R"(["a",{"i":"1","j":"2"}])", R"(["a",{"j":"1","i":"2"}])", R"(["a",{"x":1}])", R"([])",
    };
    for (const char* p : paths) {
        std::vector<document::seg> expect;
        bool ok = document::parseSegs(parsed(p), expect);
        std::vector<document::Op> ops = batch(std::string("[{\"p\":") + p + ",\"v\":1}]");
        ASSERT_EQ(ops.size(), 1u);
        // An unusable path does not fail the batch. The operation stays in the list with pOK
        // false, so the others are still read.
        EXPECT_EQ(ops[0].pOK, ok) << p;
        if (!ok) continue;
        ASSERT_EQ(ops[0].p.size(), expect.size()) << p;
        for (size_t i = 0; i < expect.size(); ++i) {
            EXPECT_EQ(ops[0].p[i].kind, expect[i].kind) << p;
            EXPECT_EQ(ops[0].p[i].key, expect[i].key) << p;
        }
    }
}

TEST(Ops, BatchReaderShapes) {
    // The batch must be an array of objects, "p" an array or null, and "d" and "m" booleans or
    // null; otherwise the whole batch is refused. Unknown members are skipped.
    struct Case { const char* text; bool ok; };
    const Case cases[] = {
        {"[]", true},
        {R"([{"p":["a"],"v":1,"d":false,"m":false,"extra":{"z":[1,2]}}])", true},
        {R"([{"p":null,"v":1,"d":null}])", true},
        {R"({"p":["a"]})", false},
        {R"([1])", false},
        {R"([{"p":"a","v":1}])", false},
        {R"([{"p":["a"],"d":"yes"}])", false},
        {R"([{"p":["a"],"m":1}])", false},
        {R"(null)", false},
    };
    for (const Case& c : cases) {
        std::vector<document::Op> ops;
        EXPECT_EQ(document::parseBatch(c.text, ops).ok(), c.ok) << c.text;
    }
    // "v" keeps its raw text; "d" and "m" their values.
    std::vector<document::Op> ops = batch(R"([{"p":["a"],"v": {"b" : [1, 2]} ,"m":true},{"p":["b"],"v":"x"},{"p":["c"],"d":true}])");
    ASSERT_EQ(ops.size(), 3u);
    // Blanks around the value are dropped and those inside are kept, as the text is cut out and
    // not rewritten.
    EXPECT_EQ(ops[0].v, R"({"b" : [1, 2]})");
    EXPECT_TRUE(ops[0].m);
    EXPECT_EQ(ops[1].v, "\"x\"");
    EXPECT_TRUE(ops[2].d);
    EXPECT_EQ(ops[2].v, "");
}

// Values that do not parse are skipped; each operation owns its value.
TEST(Ops, UnparsableValuesAreSkipped) {
    json::Value doc = json::Value::object();
    // Builds the operation directly, so that texts parseBatch would refuse can reach applyOps.
    auto op = [](std::string v) {
        document::Op o;
        o.p = {document::seg{'k', "a"}};
        o.pOK = true;
        o.v = std::move(v);
        return o;
    };
    // Only "2" is valid JSON. The others are an unclosed object, a cut word, a leading zero, a
    // bare decimal point, an unknown escape, a raw line break and invalid UTF-8. The last comes
    // after "2" and must not replace it.
    std::vector<document::Op> ops = {op("{"), op("tru"), op("01"), op("1."), op("\"\\x\""), op("\"a\nb\""), op("2"),
                                     op("\"\xFF\"")};
    EXPECT_EQ(document::applyOps(doc, ops), 1u);
    EXPECT_EQ(json::toJson(doc), R"({"a":2})");
    std::vector<document::Op> two = {op("[1]"), op("[1]")};
    two[1].p = {document::seg{'k', "b"}};
    document::applyOps(doc, two);
    // Changing "a" must leave "b" alone, although both were given the same text.
    doc.get("a")->asArray().push_back(json::Value(2));
    EXPECT_EQ(json::toJson(doc), R"({"a":[1,2],"b":[1]})");
}

// ----- index against the plain scan on random batches

std::string randomOps(std::mt19937& rng, int nOps) {
    // Gives 0 to n - 1.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const char* arrays[] = {"l", "m"};
    const char* fields[] = {"id", "n", "t", "u", "a", "d", "sub"};
    std::string out = "[";
    for (int i = 0; i < nOps; ++i) {
        if (i) out += ',';
        if (pick(12) == 0) {
            // A whole array replaced: its old index must not serve the next
            // array that happens to get the same address.
            out += std::string("{\"p\":[\"") + arrays[pick(2)] + "\"],\"v\":[{\"id\":" + std::to_string(pick(4)) +
                   "},{\"id\":" + std::to_string(pick(12)) + "}]}";
            continue;
        }
        // "m" is an object in the start document, so part of the paths address an element where
        // there is no array.
        std::string p = std::string("[\"") + arrays[pick(2)] + "\"";
        // Element by id (small key space: duplicates are common) or by journal key.
        if (pick(5) == 0) p += ",{\"j\":\"" + std::to_string(pick(4)) + "|<nil>|<nil>|<nil>\"}";
        else p += ",{\"i\":" + (pick(2) ? std::to_string(pick(12)) : "\"" + std::to_string(pick(12)) + "\"") + "}";
        // Three in ten paths end at a field, one in ten goes into an element of "sub", and the
        // other six address the element itself.
        int shape = pick(10);
        if (shape < 3) {
            // The fields include id, t, u, a and d, from which an element's keys are made, so an
            // index has to notice when an element changes its key.
            p += ",\"" + std::string(fields[pick(7)]) + "\"";
        } else if (shape == 3) {
            p += ",\"sub\",{\"i\":" + std::to_string(pick(4)) + "},\"x\"";
        }
        p += "]";
        std::string v;
        // The object in case 2 has an id of its own, often not the one in the path, so an element
        // can be replaced by one with another key.
        switch (pick(6)) {
        case 0: v = std::to_string(pick(12)); break;
        case 1: v = "\"" + std::to_string(pick(12)) + "\""; break;
        case 2: v = "{\"id\":" + std::to_string(pick(12)) + ",\"n\":" + std::to_string(pick(5)) + "}"; break;
        case 3: v = "{\"t\":\"" + std::to_string(pick(4)) + "\",\"sub\":[{\"id\":" + std::to_string(pick(4)) + "}]}"; break;
        case 4: v = "[{\"id\":" + std::to_string(pick(4)) + "}]"; break;
        default: v = "null";
        }
        // One in eight deletes, one in eight sets "m", and the rest simply give a value.
        int act = pick(8);
        out += "{\"p\":" + p;
        if (act == 0) out += ",\"d\":true";
        else if (act == 1) out += ",\"m\":true,\"v\":" + v;
        else out += ",\"v\":" + v;
        out += "}";
    }
    return out + "]";
}

TEST(OpsIndex, SameResultAsPlainScanOnRandomBatches) {
    // The fixed seed lets a failing round come back on the next run.
    std::mt19937 rng(20240917);
    // The number 1 and the text "1" have the same id text, so the first match must win in both
    // ways. The bare 5 has no members, and {"t":"0"} can only be found by its journal key.
    const std::string start =
        R"({"l":[{"id":1},{"id":"1","n":2},{"id":3,"sub":[{"id":1},{"id":1}]},5,{"t":"0"},{"id":2}],"m":{"x":1}})";
    for (int round = 0; round < 300; ++round) {
        std::vector<document::Op> ops = batch(randomOps(rng, 1 + int(rng() % 80)));
        json::Value a = parsed(start), b = parsed(start);
        size_t na = document::applyOps(a, ops, true), nb = document::applyOps(b, ops, false);
        ASSERT_EQ(na, nb);
        ASSERT_EQ(json::toJson(a), json::toJson(b)) << "round " << round;
    }
}

// Within one call an index starts fresh; here it has to stay right from one batch to the next, so
// an entry gone stale in one round can show in a later one.
TEST(OpsIndex, AnIndexKeptAcrossBatchesGivesThePlainScanResult) {
    // The same document through many batches, one index for all of them:
    // after each batch it equals the document the plain scan gives.
    std::mt19937 rng(1717);
    const std::string start =
        R"({"l":[{"id":1},{"id":"1","n":2},{"id":3,"sub":[{"id":1},{"id":1}]},5,{"t":"0"},{"id":2}],"m":{"x":1}})";
    for (int run = 0; run < 20; ++run) {
        json::Value a = parsed(start), b = parsed(start);
        // A new index for each run, because it belongs to the document a, which starts over too.
        std::shared_ptr<document::opIndex> idx = document::newOpIndex();
        for (int round = 0; round < 60; ++round) {
            std::vector<document::Op> ops = batch(randomOps(rng, 1 + int(rng() % 30)));
            size_t na = document::applyOps(a, ops, *idx), nb = document::applyOps(b, ops, false);
            ASSERT_EQ(na, nb);
            ASSERT_EQ(json::toJson(a), json::toJson(b)) << "run " << run << " round " << round;
        }
    }
}

// Many element-addressed operations on one large array: the indexed path
// must give the scan's result (and runs without a scan per operation).
TEST(OpsIndex, LargeArrayBatch) {
    std::string doc = "{\"l\":[";
    for (int i = 0; i < 2000; ++i) doc += (i ? ",{\"id\":\"k" : "{\"id\":\"k") + std::to_string(i) + "\"}";
    doc += "]}";
    std::string ops = "[";
    for (int i = 0; i < 6000; ++i) {
        if (i) ops += ',';
        // 7919 and 2100 share no factor, so all 2100 keys come up before one repeats: i = 1 gives
        // k1619. k2000 to k2099 are not in the array at first, and each key is used two or three
        // times.
        std::string k = "k" + std::to_string((i * 7919) % 2100);  // some keys are missing: appends
        ops += "{\"p\":[\"l\",{\"i\":\"" + k + "\"},\"n\"],\"v\":" + std::to_string(i) + "}";
        // Deleting moves the elements behind it, and a later operation on the same key has to find
        // it missing.
        if (i % 97 == 0) ops += ",{\"p\":[\"l\",{\"i\":\"" + k + "\"}],\"d\":true}";
        // Places an object whose id is k under a path with another id, so the key in the path and
        // the key of the new element differ. At i = 0 this puts k0 back right after its deletion.
        if (i % 101 == 0) ops += ",{\"p\":[\"l\",{\"i\":\"x" + std::to_string(i) + "\"}],\"v\":{\"id\":\"" + k + "\"}}";
    }
    ops += "]";
    std::vector<document::Op> b = batch(ops);
    json::Value x = parsed(doc), y = parsed(doc);
    document::applyOps(x, b, true);
    document::applyOps(y, b, false);
    EXPECT_EQ(json::toJson(x), json::toJson(y));
}

// Deep values: refused without a crash, never recursed into unboundedly.
TEST(Ops, DeepNesting) {
    // Deep enough that one stack frame for each level could exhaust the stack. The value is tried
    // alone through applyOps and then inside request bodies.
    const size_t depth = 20000;
    std::string deep = std::string(depth, '[') + std::string(depth, ']');
    json::Value doc = json::Value::object();
    document::Op o;
    o.p = {document::seg{'k', "a"}};
    o.pOK = true;
    o.v = deep;
    EXPECT_EQ(document::applyOps(doc, {o}), 0u);
    // The refused value leaves no trace, not even an empty member "a".
    EXPECT_EQ(json::toJson(doc), "{}");

    document::syncReq q;
    EXPECT_EQ(document::parseSyncBody("{\"cid\":\"c\",\"ops\":[{\"p\":[\"a\"],\"v\":" + deep + "}]}", q).error(), "REQUETE");
    // The limit also holds for a member the reader does not use, since skipping it means walking
    // through it.
    EXPECT_EQ(document::parseSyncBody("{\"cid\":\"c\",\"x\":" + deep + "}", q).error(), "REQUETE");

    // Just below the limit: accepted and applied.
    std::string ok = std::string(9000, '[') + std::string(9000, ']');
    // The body's own object, the ops array and the operation add three levels to the 9000 of the
    // value.
    ASSERT_EQ(document::parseSyncBody("{\"cid\":\"c\",\"ops\":[{\"p\":[\"a\"],\"v\":" + ok + "}]}", q).error(), "");
    json::Value d2 = json::Value::object();
    EXPECT_EQ(document::applyOps(d2, q.ops), 1u);
    EXPECT_TRUE(d2.get("a")->isArray());
}

}  // namespace
