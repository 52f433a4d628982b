/*
 * Builds the single Settings on the first call; callers share it by reference.
 */
#include "platform/settings.h"

namespace platform {

Settings& settings() {
    static Settings s;
    return s;
}

}  // namespace platform
