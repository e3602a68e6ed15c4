/*
 * Gathers FluidSynth's log messages while a scope lives. The constructor empties a shared buffer
 * and points the hooks at it, take() drains it, and the destructor replaces the hooks. A mutex
 * guards the buffer, since the synth's threads may log too.
 */
#include "fluidlog.h"

#include "fluidlibrary.h"

#include <QStringList>
#include <mutex>

namespace kelvitan {

namespace {

struct LogCapture {
    std::mutex mutex;
    bool active = false;
    QStringList lines;
};

LogCapture& logCapture() {
    // Static, so the pointer given to the hooks outlives the scope.
    static LogCapture capture;
    return capture;
}

void captureLog(int level, const char* message, void* data) {
    auto* capture = static_cast<LogCapture*>(data);
    std::lock_guard lock(capture->mutex);
    // Lower levels are graver: panic, error and warning pass, info and debug do not.
    if (capture->active && level <= FLUID_WARN && message)
        capture->lines << QString::fromLocal8Bit(message).trimmed();
}

} // namespace

LogCaptureScope::LogCaptureScope() : fl_(fluidLibrary()) {
    LogCapture& c = logCapture();
    {
        std::lock_guard lock(c.mutex);
        c.active = true;
        c.lines.clear();
    }
    if (fl_)
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fl_->fluid_set_log_function(level, captureLog, &c);
}

LogCaptureScope::~LogCaptureScope() {
    if (fl_) {
        fl_->fluid_set_log_function(FLUID_PANIC, fl_->fluid_default_log_function, nullptr);
        fl_->fluid_set_log_function(FLUID_ERR, fl_->fluid_default_log_function, nullptr);
        for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fl_->fluid_set_log_function(level, nullptr, nullptr);
    }
    LogCapture& c = logCapture();
    std::lock_guard lock(c.mutex);
    // A message already on its way into captureLog when the hooks changed is dropped from here on.
    c.active = false;
    c.lines.clear();
}

QString LogCaptureScope::take() {
    LogCapture& c = logCapture();
    std::lock_guard lock(c.mutex);
    const QString text = c.lines.join(QStringLiteral("; "));
    c.lines.clear();
    return text;
}

} // namespace kelvitan
