// The cloud side's record of one backup manager: the sent list
// (sauvegarde_envoyees.json), the time of the last upload, whether an upload
// pass or a connection test is running, and the Google Drive authorisation
// state (memory only). It is the manager's upload queue
// (backup::uploadQueue): the backup side tells it of every new file and
// asks it which files are sent, and nothing else of the cloud side.
//
// Its lock `mu` comes after the manager's mu: code may take it while holding
// the manager's mu, never the manager's mu while holding it. The cloud's
// settings are still the manager's (bkMgr::cfg.Cloud, under the manager's
// mu: they are written in the one settings file with the backup's).
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "backup/bk_mgr.h"
#include "json/value.h"
#include "platform/mutex.h"

namespace cloud {

// Google Drive authorisation state, memory only.
struct googleState {
    std::string access;
    std::chrono::system_clock::time_point accessExp{};
    std::string deviceCode;
    std::string userCode;
    std::string verifyURL;
    int64_t interval = 0;
    std::chrono::system_clock::time_point expires{};
    std::chrono::system_clock::time_point lastPoll{};
    std::string state;  // "", "pending", "ok", "expired", "denied", "error"
    std::string err;
};

class Target final : public backup::uploadQueue {
public:
    // Reads the sent list of the manager's settings folder (a file that does
    // not read leaves it empty). Use attachTarget.
    explicit Target(backup::bkMgr& m);

    backup::bkMgr& mgr;     // the manager it belongs to (and that owns it)
    const std::string sentPath;  // mgr.cfgDir + "/sauvegarde_envoyees.json"

    platform::Mutex mu ACQUIRED_AFTER(backup::bkMgr::mu);
    std::map<std::string, std::string> sent GUARDED_BY(mu);  // file name -> time sent ("": not sent)
    std::string lastUp GUARDED_BY(mu);  // time of the last upload
    bool uploading GUARDED_BY(mu) = false;  // an upload pass is running
    bool testing GUARDED_BY(mu) = false;    // a connection test (api/bk/test) is running
    bool sentUnsaved GUARDED_BY(mu) = false;
    googleState gd GUARDED_BY(mu);

    // Writes the sent list: empty on success, else the reason, which is also
    // logged (once until a write succeeds) and kept in m.lastErr (m is mgr);
    // a failed write is tried again by retrySaves (every tick of the backup loop).
    std::string saveSent(backup::bkMgr& m) REQUIRES(m.mu) EXCLUDES(mu);

    // backup::uploadQueue
    void offer() override;
    backup::queueView view() override EXCLUDES(mu);
    void forget(backup::bkMgr& m, const std::vector<std::string>& names) override REQUIRES(m.mu) EXCLUDES(mu);
    void retrySaves(backup::bkMgr& m) override REQUIRES(m.mu) EXCLUDES(mu);
    json::Value googleStatus(const backup::bkMgr& m) override REQUIRES(m.mu) EXCLUDES(mu);
    void connectionDropped(backup::bkMgr& m, bool wasConnected) override REQUIRES(m.mu) EXCLUDES(mu);

private:
    std::string writeSentLocked() REQUIRES(mu);  // saveSent without the report
};

// Makes the record of `m` and attaches it as m's upload queue (start-up,
// before another thread knows m); the manager owns it.
Target& attachTarget(backup::bkMgr& m);
// The record attached to `m` (attachTarget must have run).
Target& targetOf(backup::bkMgr& m);

}  // namespace cloud
