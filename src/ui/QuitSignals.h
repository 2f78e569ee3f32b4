#pragma once
// Ends the program in order when the desktop session or a terminal asks it
// to (SIGTERM, SIGHUP, SIGINT): the event loops stop and the windows are
// destroyed as after "終了", so what the run leaves behind (the folder of
// dragged members) is removed.

namespace kelvandor::ui {

// Call once the application object exists.
void QuitOnTerminationSignals();

// Runs the application's event loop and returns its exit code. A signal
// that came before the loop started, while a box was open during start-up,
// ends the program here: the boxes of start-up had their loops ended by it,
// and the loop must not start afresh and run on.
[[nodiscard]] int RunEventLoop();

} // namespace kelvandor::ui
