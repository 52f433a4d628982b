// A test double of Google's OAuth device flow and Drive endpoints, on the
// recording HTTP server, reached through OV_GOOGLE_MOCK and the three overrides.
#pragma once
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "fake_http.h"

namespace fake {

class Google {
public:
    Google() : srv_([this](const Req& q) { return answer(q); }) {}

    // Scripted answers; each queue falls back to its default when empty.
    Resp deviceCode{200, R"({"device_code":"DEV-1","user_code":"ABCD-EFGH","verification_url":"https://example.test/device","interval":1,"expires_in":1800})"};
    std::deque<Resp> devicePolls;  // answers of /token with the device grant
    Resp devicePollDefault{428, R"({"error":"authorization_pending"})"};
    std::deque<Resp> refreshes;    // answers of /token with the refresh grant
    int refreshCount = 0;          // numbers the access tokens handed out
    std::deque<Resp> searches;
    Resp searchDefault{200, R"({"files":[]})"};
    std::deque<Resp> creates;
    Resp createDefault{200, R"({"id":"F-new"})"};
    std::deque<Resp> uploads;
    Resp uploadDefault{200, R"({"id":"file-1"})"};
    std::string email = "ecole@example.org";

    void lock() { mu_.lock(); }
    void unlock() { mu_.unlock(); }

    Server& server() { return srv_; }
    std::string base() const { return srv_.base(); }
    // Points the server at this double.
    void install() const {
        setenv("OV_GOOGLE_MOCK", "1", 1);
        setenv("OV_GOOGLE_OAUTH", (base() + "/oauth").c_str(), 1);
        setenv("OV_GOOGLE_API", (base() + "/api").c_str(), 1);
        setenv("OV_GOOGLE_UPLOAD", (base() + "/up").c_str(), 1);
    }

private:
    static Resp pop(std::deque<Resp>& q, const Resp& def) {
        if (q.empty()) return def;
        Resp r = q.front();
        q.pop_front();
        return r;
    }

    Resp answer(const Req& q) {
        std::lock_guard<std::mutex> l(mu_);
        if (q.path == "/oauth/device/code") return deviceCode;
        if (q.path == "/oauth/token") {
            std::string grant = formValue(q.body, "grant_type");
            if (grant == "refresh_token") {
                if (!refreshes.empty()) return pop(refreshes, {});
                ++refreshCount;
                return {200, R"({"access_token":"AT-)" + std::to_string(refreshCount) + R"(","expires_in":3600})"};
            }
            return pop(devicePolls, devicePollDefault);
        }
        if (q.path == "/oauth/revoke") return {200, "{}"};
        if (q.path == "/api/drive/v3/about") return {200, R"({"user":{"emailAddress":")" + email + R"("}})"};
        if (q.path == "/api/drive/v3/files" && q.method == "GET") return pop(searches, searchDefault);
        if (q.path == "/api/drive/v3/files" && q.method == "POST") return pop(creates, createDefault);
        if (q.path == "/up/drive/v3/files" && q.method == "POST") return pop(uploads, uploadDefault);
        return {404, R"({"error":"not_found"})"};
    }

    std::mutex mu_;
    Server srv_;
};

}  // namespace fake
