#pragma once

#include "interchange/melody.h"

#include <QtGlobal>
#include <functional>
#include <optional>

class QWidget;

namespace kelvitan {

// Reads a large file on a worker thread while the window keeps painting. Meanwhile key
// presses and clicks are dropped, except Esc, which gives the read up, and the window is
// not closed; past kProgressAfterMs a progress bar shows in the window's status bar.
class ImportRunner {
  public:
    // Files from this size on are read on the worker; a smaller one is read at once (a few
    // milliseconds), as it always was.
    static constexpr qsizetype kOffThreadBytes = 512 * 1024;
    static constexpr int kProgressAfterMs = 300;

    explicit ImportRunner(QWidget* window) : window_(window) {}

    // What `read` gives for a file of `size` bytes; nothing when Esc gave the read up. The
    // reader must own everything it uses: a read given up runs on to its end unwatched.
    std::optional<MelodyRead> run(qsizetype size, std::function<MelodyRead()> read);
    // A read is on the worker (the window is waiting for it).
    bool running() const { return running_; }

  private:
    QWidget* window_;
    bool running_ = false;
};

} // namespace kelvitan
