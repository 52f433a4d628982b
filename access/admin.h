// The administration of remote accounts (api/remote/admin/...), from the
// server computer only, and the helpers that make accounts and their keys.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "server/http.h"

namespace auth {

// One action of api/remote/admin/ ("list", "create", "reset", "disable",
// "enable", "remove"; any other: 404 "NOT_FOUND"). Refused with 403
// "SERVEUR_SEULEMENT" unless the request comes from the server computer with
// a post session (not a remote one). Always answers; true. Takes accessMu
// and sessMu itself.
bool remoteAdmin(http::Reply& w, http::Request& r, std::string_view action);
// Base32 of n random bytes.
std::string randB32(size_t n);
// A new access key: 12 characters of an unambiguous alphabet in groups of 4.
std::string newAccessKey();
// Ends every remote session of an account (takes sessMu).
void dropAccSessions(const std::string& login);
// The otpauth:// address of an account's authenticator secret.
std::string keyURI(const std::string& login, const std::string& secret);

}  // namespace auth
