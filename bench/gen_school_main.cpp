// Writes the generated school document as a store file: gen_school FILE [MiB].
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/gen_school.h"
#include "json/writer.h"
#include "platform/fs.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_school FILE [MiB]\n");
        return 2;
    }
    // Text that is not a number counts as 0, which still gives a document with one student.
    size_t mib = argc > 2 ? size_t(std::atoi(argv[2])) : 20;
    // The shift turns MiB into bytes: 20 becomes 20971520.
    json::Value doc = genSchool(mib << 20);
    std::string out;
    json::Writer w(out);
    // The document sits under "doc", beside a revision that starts at 1.
    w.beginObject().key("doc").value(doc).key("rev").integer(1).endObject();
    std::string err = platform::writeDurable(argv[1], out, 0600).error();
    if (!err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::printf("%zu octets\n", out.size());
    return 0;
}
