// The settings the server binary serves with: its port, the connection limits
// (https::Limits as they are) and the router's planner. main adds the
// certificate files and hands them to the HTTPS layer with `route`.
#pragma once
#include <string>

#include "server/https.h"

namespace app {

https::Options serverOptions(const std::string& port);

}  // namespace app
