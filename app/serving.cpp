/*
 * Sets port and planner; every other option keeps its default.
 */
#include "app/serving.h"

#include "app/router.h"

namespace app {

https::Options serverOptions(const std::string& port) {
    https::Options o;
    o.port = port;
    o.planner = plan;
    return o;
}

}  // namespace app
