// Process-wide settings: the port and the data folder. Written during
// start-up only, read without a lock afterwards.
#pragma once
#include <string>

namespace platform {

struct Settings {
    std::string port = "47840";
    std::string dataDir;
};
Settings& settings();

}  // namespace platform
