#pragma once

class QWidget;

namespace kelvitan {

// Shows the window, un-minimized, in front of the others, with the keyboard: the user
// asked for it by starting the program again, so this is no focus stealing.
void bringToFront(QWidget* window);

// The same for the program's main window; while a modal box of the program is open,
// the box comes up over it with the keyboard, so that the window never covers the
// question it waits for (without a window manager nothing else keeps it on top).
void bringProgramToFront(QWidget* window);

// Sends the window system what the program has asked of it so far: a window just
// shown is mapped now, not once the event loop first waits.
void sendToWindowSystem();

} // namespace kelvitan
