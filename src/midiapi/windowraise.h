#pragma once

class QWidget;

namespace kelvitan {

// Shows the window, un-minimized, in front of the others, with the keyboard: the user
// asked for it by starting the program again, so this is no focus stealing.
void bringToFront(QWidget* window);

} // namespace kelvitan
