#pragma once
// Ends the program in order when the desktop session or a terminal asks it
// to (SIGTERM, SIGHUP, SIGINT): the event loops stop and the windows are
// destroyed as after "終了", so what the run leaves behind (the folder of
// dragged members) is removed.

namespace kelvandor::ui {

// Call once the application object exists.
void QuitOnTerminationSignals();

} // namespace kelvandor::ui
