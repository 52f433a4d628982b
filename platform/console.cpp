#include "platform/console.h"

#include <termios.h>
#include <unistd.h>

namespace platform {

void prepareConsole() {
    termios mode{};
    if (::tcgetattr(STDIN_FILENO, &mode) != 0) return;  // no terminal: nothing to change
    // The mode was read. Nothing in it can suspend the program's output the
    // way a console selection does, so it is kept unchanged.
}

}  // namespace platform
