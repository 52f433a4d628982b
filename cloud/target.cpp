// The cloud side's record of one backup manager: the sent list, the upload status, the Google state.
#include "cloud/target.h"

#include <optional>

#include "cloud/gdrive.h"
#include "cloud/upload.h"
#include "json/member.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace cloud {

// A missing file, malformed JSON or a root that is not an object leaves the list empty; entries
// that are not strings are skipped. uploadPending takes an absent name as not sent and uploads it
// again.
Target::Target(backup::bkMgr& m) : mgr(m), sentPath(platform::joinPath(m.cfgDir, "sauvegarde_envoyees.json")) {
    platform::Lock l(mu);  // no other thread knows the record yet
    if (std::optional<std::string> text = platform::readFile(sentPath)) {
        std::optional<json::Value> v = json::parse(*text);
        if (v && v->isObject())
            for (const json::Member& e : v->asObject())
                if (e.value.isString()) sent[std::string(e.name())] = std::string(e.value.asString());
    }
}

std::string Target::writeSentLocked() {
    json::Value o = json::Value::object();
    for (const auto& [name, at] : sent) o.set(name, json::Value(at));
    std::string err = platform::writeDurable(sentPath, json::toJson(o), 0600).error();
    // sentUnsaved still holds the previous outcome here, so three failures in a row log once; it
    // must be updated after this test.
    if (!err.empty() && !sentUnsaved)
        platform::logln("ERREUR enregistrement %s : %s", sentPath.c_str(), platform::logSafe(err).c_str());
    sentUnsaved = !err.empty();
    return err;
}

std::string Target::saveSent(backup::bkMgr& m) {
    std::string err;
    {
        platform::Lock l(mu);
        err = writeSentLocked();
    }
    // Success leaves lastErr alone, so an upload error set before the save stays visible.
    if (!err.empty()) m.lastErr = "enregistrement impossible : " + err;
    return err;
}

// The pass runs on its own thread and takes m.mu there, so a caller holding that lock is not
// blocked.
void Target::offer() { startUploadPending(mgr); }

backup::queueView Target::view() {
    platform::Lock l(mu);
    return {sent, lastUp};
}

void Target::forget(backup::bkMgr& m, const std::vector<std::string>& names) {
    {
        platform::Lock l(mu);
        for (const std::string& n : names) sent.erase(n);
    }
    // Called once mu is released, because saveSent takes it itself.
    saveSent(m);
}

void Target::retrySaves(backup::bkMgr& m) {
    bool unsaved;
    {
        platform::Lock l(mu);
        unsaved = sentUnsaved;
    }
    if (unsaved) saveSent(m);
}

json::Value Target::googleStatus(const backup::bkMgr&) {
    platform::Lock l(mu);
    return gdPublic(*this);
}

void Target::connectionDropped(backup::bkMgr&, bool wasConnected) {
    platform::Lock l(mu);
    // Without a past connection or an access token the state is kept, so a pending authorisation
    // survives.
    if (wasConnected || !gd.access.empty()) gd = googleState{};
}

Target& attachTarget(backup::bkMgr& m) {
    auto t = std::make_unique<Target>(m);
    // Taken before the move empties t; the record itself stays at the same address.
    Target& ref = *t;
    m.attachQueue(std::move(t));
    return ref;
}

// The cast is unchecked: it relies on the queue being the one attachTarget installed.
Target& targetOf(backup::bkMgr& m) { return static_cast<Target&>(*m.queue()); }

}  // namespace cloud
