/*
 * Builds an http::Request in memory, keeping the target whole and also cutting it at the first
 * '?', so "/a?b=1" gives path "/a" and query "b=1".
 */
#include "tests/support/fake.h"

namespace ovtest {

http::Request makeRequest(std::string method, std::string target, std::string body,
                          std::vector<std::pair<std::string, std::string>> headers, std::string remote) {
    http::Request r;
    r.method = std::move(method);
    r.target = target;
    size_t q = target.find('?');
    std::string raw = target.substr(0, q);
    if (q != std::string::npos) r.query = target.substr(q + 1);
    // A path that decodePath turns down is kept as it was written.
    r.path = http::decodePath(raw).value_or(raw);
    r.headers = std::move(headers);
    r.body = std::move(body);
    r.remote = std::move(remote);
    return r;
}

}  // namespace ovtest
