// The console the server runs in.
#pragma once

namespace platform {

// Prepares the console of standard input for the banner. A terminal here has
// no selection mode that could freeze the program (unlike a Windows console
// in quick-edit mode), so its mode is read and left as it is; without a
// terminal nothing is done.
void prepareConsole();

}  // namespace platform
