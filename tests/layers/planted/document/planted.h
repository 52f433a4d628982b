// A document header that reaches up into the HTTP layer: the include check
// must refuse it (Layers.RefusesAnIncludeUpwards).
#pragma once
#include "json/value.h"
#include "server/http.h"
