// The messages through which the assistant's other threads reach the main
// window: both are sent, so the sender waits until the window has handled
// them and the window's state is only ever touched on its own thread.
#pragma once

inline constexpr int kMsgStatusText = 1224;  // a status text (update check)
inline constexpr int kMsgHandOver = 1226;    // a job handed over by a web page
