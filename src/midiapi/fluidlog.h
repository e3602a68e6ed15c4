#pragma once

#include <QString>

namespace kelvitan {

struct FluidLibrary;

// FluidSynth logs through one process-wide hook. While a scope lives (an output
// opening), its messages are collected for the failure text; afterwards only
// errors reach stderr, since warnings (real-time priority refused, and the
// like) are normal.
class LogCaptureScope {
  public:
    LogCaptureScope();
    ~LogCaptureScope();
    LogCaptureScope(const LogCaptureScope&) = delete;
    LogCaptureScope& operator=(const LogCaptureScope&) = delete;

    // The messages since the last take, in one line.
    QString take();

  private:
    const FluidLibrary* fl_;
};

} // namespace kelvitan
