// Snapshots of a store's document (the "ovbk" envelope) and the automatic
// backup loop of each store.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "backup/bk_mgr.h"
#include "json/value.h"

namespace document {
struct Store;
}

namespace backup {

// What a snapshot copies out of the document under the store's lock.
struct snapSource {
    std::string data;    // the document serialised as the store file holds it
    int64_t rev = 0;
    json::Value dbv;     // null when absent
    json::Value school;  // "nom" of the "school" object, or null
    json::Value sid;     // "sid" of the "school" object, or null
    json::Value counts = json::Value::object();  // list lengths of the four lists
};

// Copies what a snapshot needs from a document (no lock taken here).
snapSource snapOf(const json::Value& doc, int64_t rev);
// The "ovbk" envelope text of a snapshot. `now` gives both the local date of
// the id and the UTC creation time.
std::string envelopeOf(const snapSource& s, std::chrono::system_clock::time_point now);

// Makes a backup of the store now: the file name, or an error.
bkResult runBackup(document::Store& s);

// Whether the automatic loop backs up at this tick.
bool autoDue(bool enabled, bool hasPass, bool changed, std::chrono::seconds elapsed, int64_t everyMin);

// One tick of the automatic loop at `now`: a backup when it is due, its
// failure logged. True when a backup was tried.
bool bkTick(document::Store& s, std::chrono::system_clock::time_point now);

// Forever: every minute, an automatic backup when it is due.
void bkLoop(document::Store& s);

}  // namespace backup
