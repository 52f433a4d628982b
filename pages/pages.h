// The two client pages ("nouveau", "ancien"), packed at build time and
// embedded in the binary. They are served byte for byte.
#pragma once
#include <string_view>

namespace pages {
// The packed bootstrap document of a model, or an empty view for an unknown name.
std::string_view packed(std::string_view model);
}
