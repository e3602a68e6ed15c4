#pragma once

#include <future>

namespace kelvitan {

// The first lookup of the gothic font costs tens of milliseconds: fontconfig
// sorts every installed font for each family the machine lacks. Begun on a
// worker as soon as the application exists, it overlaps the building of the
// window, whose first label then finds the font ready. The future is waited
// for on destruction.
std::future<void> warmUpFonts();

} // namespace kelvitan
