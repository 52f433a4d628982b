// The log, the settings, the machine's addresses and the JSON replies in one
// include, for code written before each got a header of its own; new code
// includes the header of the source it uses.
#pragma once
#include "platform/log.h"
#include "platform/settings.h"
#include "server/jsonout.h"
#include "server/netif.h"
