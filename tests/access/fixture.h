// Shared set-up of the access-control unit tests: a private data folder and a
// private configuration folder (the data-protection master key lives there),
// the network key, the remote accounts and the session table loaded from them.
#pragma once
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "access/body.h"
#include "access/origin.h"
#include "access/remote.h"
#include "access/session.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/settings.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "server/http.h"
#include "tests/support/clock.h"
#include "tests/support/harness.h"

namespace acctest {

// Origins under the default networks.
inline const char* serverAddr = "127.0.0.1:5000";
inline const char* postAddr = "192.168.1.20:5000";
inline const char* vpnAddr = "100.101.102.103:5000";
inline const char* outsideAddr = "203.0.113.9:5000";

inline http::Request req(std::string method, std::string remote, std::string body = {},
                         std::vector<std::pair<std::string, std::string>> headers = {}) {
    http::Request r;
    r.method = std::move(method);
    r.remote = std::move(remote);
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}
inline http::Request withCookie(http::Request r, const std::string& token) {
    r.headers.emplace_back("Cookie", "ov_net=" + token);
    return r;
}

inline json::Value body(const http::Reply& w) {
    auto v = json::parse(w.bodyView());
    return v ? *v : json::Value("<not json>");
}
inline std::string errorOf(const http::Reply& w) {
    auto v = body(w);
    const json::Value* e = v.get("error");
    return e && e->isString() ? std::string(e->asString()) : std::string();
}
inline std::string fileText(const std::string& path) {
    auto t = platform::readFile(path);
    return t ? *t : std::string();
}
inline bool exists(const std::string& path) { return platform::readFile(path).has_value(); }

class AccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        conf = std::make_unique<ovtest::TempDir>();
        data = std::make_unique<ovtest::TempDir>();
        ::setenv("XDG_CONFIG_HOME", conf->path().c_str(), 1);
        auth::loadNetKey(data->path());
        auth::initRemote(data->path());
        auth::loadSessions(data->path());
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        platform::clock::reset();  // a test that set the clock leaves it to the next one running
    }
    std::string dataFile(const char* name) const { return platform::joinPath(data->path(), name); }

    // A post session opened from the server computer (the administration gate).
    std::string serverToken() { return auth::newSession().value(); }
    http::Reply call(http::Request r, std::string_view sub) {
        http::Reply w;
        bool answered = auth::handleSession(w, r, sub);
        EXPECT_TRUE(answered) << sub;
        return w;
    }
    // Creates a remote account through the administration; returns the create reply.
    json::Value createAccount(const std::string& login, const std::string& nom = "Prof") {
        std::string tok = serverToken();
        http::Reply w = call(withCookie(req("POST", serverAddr, R"({"login":")" + login + R"(","nom":")" + nom + R"("})"), tok),
                             "api/remote/admin/create");
        EXPECT_EQ(w.status, 200) << w.body;
        return body(w);
    }

    std::unique_ptr<ovtest::TempDir> conf, data;
};

inline std::string text(const json::Value& v, std::string_view k) {
    const json::Value* m = v.get(k);
    return m && m->isString() ? std::string(m->asString()) : std::string();
}

}  // namespace acctest
