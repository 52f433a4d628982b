// Data protection tied to the account that runs the server: bytes in, bytes
// out. A value protected by one account cannot be opened by another one.
//
// Linux has no system service for this, so the protection key is a random
// 32-byte master key of the user, kept in the user's configuration folder
// ($XDG_CONFIG_HOME or $HOME/.config, then "orvane/cle_protection", folder
// 0700, file 0600), created at first use. A protected value is
//   version byte (1) | 12-byte nonce | AES-256-GCM ciphertext | 16-byte tag
// with the caller's entropy label as associated data.
#pragma once
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

enum class dpapiDir { protect, unprotect };

// Protects or opens `data`; a failure reads "DPAPI : " and the reason.
Result<std::string> dpapi(dpapiDir dir, std::string_view data, std::string_view entropy);

// The master key file of the current user (empty when no folder is known).
std::string dpapiKeyPath();

}  // namespace platform
