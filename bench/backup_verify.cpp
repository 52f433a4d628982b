// Cost of the check that follows every backup (read back from the disk,
// decryption with the key just derived, the document's fingerprint) beside
// the backup's own work (key derivation, encryption, durable write), for
// snapshots of generated school documents of growing size. Prints one JSON
// object; bench/load/backup_cost.mjs turns it into a table.
//
//   backup_verify [--sizes=0,1,4,16] [--rounds=5] [--dir=FOLDER]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backup/bk_mgr.h"
#include "backup/encrypt.h"
#include "backup/rotate.h"
#include "backup/serve.h"
#include "backup/verify.h"
#include "backup/snapshot.h"
#include "bench/gen_school.h"
#include "platform/fs.h"

namespace {

// Sorts its own copy, so the caller's order is kept. The vector must not be empty; with an even
// count the upper middle value is taken, index 2 of 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The steady clock keeps an adjustment of the system time during a run out of the measures.
double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> sizes = {0, 1, 4, 16};
    int rounds = 5;
    std::string dir = "/tmp";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--sizes=", 0) == 0) {
            sizes.clear();
            std::string list = a.substr(8);
            // The bound is inclusive so that an empty last item is still read, as size 0: "1,"
            // gives 1 and 0, and an empty list gives a single 0.
            for (size_t at = 0; at <= list.size();) {
                size_t end = list.find(',', at);
                if (end == std::string::npos) end = list.size();
                sizes.push_back(std::atof(list.substr(at, end - at).c_str()));
                at = end + 1;
            }
        } else if (a.rfind("--rounds=", 0) == 0) {
            // At least one round, also when the text is not a number, since median needs a value.
            rounds = std::max(1, std::atoi(a.c_str() + 9));
        } else if (a.rfind("--dir=", 0) == 0) {
            dir = a.substr(6);
        }
    }
    const std::string path = platform::joinPath(dir, "OV_banc_verification.ovb");
    std::printf("{\"rounds\":%d,\"sizes\":[", rounds);
    for (size_t s = 0; s < sizes.size(); ++s) {
        // Sizes are in MiB and may be fractional: 0.5 asks for 524288 bytes. Size 0 takes a
        // document holding just a school name, which shows the fixed costs.
        json::Value doc = sizes[s] > 0 ? genSchool(size_t(sizes[s] * (1 << 20)))
                                       : json::Value::object({{"school", json::Value::object({{"nom", "Banc"}})}});
        // Built once per size and before the clock starts, so the snapshot and its envelope count
        // in neither measure.
        std::string env = backup::envelopeOf(backup::snapOf(doc, 1), std::chrono::system_clock::now());
        std::vector<double> write, verify;
        for (int r = 0; r < rounds; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            // Filled by the encryption and handed to the check below, so verifyMs holds no second
            // key derivation.
            backup::bkKey key;
            backup::encResult enc = backup::encOVENC(env, "mot-de-passe-banc", &key);
            // An encryption error skips the write and is the one reported.
            std::string err = enc.err.empty() ? platform::writeDurable(path, enc.data).error() : enc.err;
            write.push_back(msSince(t0));
            if (!err.empty()) {
                std::fprintf(stderr, "sauvegarde : %s\n", err.c_str());
                return 1;
            }
            // A clock of its own, started after the write's measure is stored, keeps the two costs
            // apart.
            auto t1 = std::chrono::steady_clock::now();
            err = backup::verifyBackup(path, key).error();
            verify.push_back(msSince(t1));
            if (!err.empty()) {
                std::fprintf(stderr, "vérification : %s\n", err.c_str());
                return 1;
            }
        }
        std::printf("%s{\"mib\":%g,\"envelope\":%zu,\"writeMs\":%.2f,\"verifyMs\":%.2f}", s ? "," : "", sizes[s],
                    env.size(), median(write), median(verify));
    }
    std::printf("]}\n");
    // Every round uses the same path, so one removal covers the whole run.
    std::remove(path.c_str());
    return 0;
}
