#pragma once

namespace kelvitan {

// Asks the X server to report a held key as presses only (XKB's detectable
// auto-repeat), on the application's own connection, so that every release is
// a real one. True when the server granted it; false elsewhere (no X11, an X
// server without XKB, or one that refuses the flag).
bool requestDetectableAutoRepeat();

} // namespace kelvitan
