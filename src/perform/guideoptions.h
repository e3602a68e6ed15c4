#pragma once

#include "guidance.h"

#include <QObject>

class QAction;
class QMenu;

namespace kelvitan {

// The three guiding items of the menu "Option", after its own items and a
// separator: the marker on the next note, the wrong-note marks, the metronome,
// then the timed run and where its correction is set.
// Their check marks are the Guidance the performances read.
class GuideOptions final : public QObject {
    Q_OBJECT
  public:
    explicit GuideOptions(QMenu* optin);

    const Guidance& state() const { return state_; }

    QAction* nextonpu() const { return nextonpu_; }
    QAction* missmark() const { return missmark_; }
    QAction* metronome() const { return metronome_; }
    QAction* intime() const { return intime_; }
    // Opens the setting of the timing correction (the window's to answer).
    QAction* timingcorrection() const { return timingcorrection_; }

  signals:
    // After an item was switched; state() already reads the new marks.
    void changed();

  private:
    QAction* item(QMenu* menu, const char* name, const QString& caption, bool checked);

    Guidance state_;
    QAction* nextonpu_;
    QAction* missmark_;
    QAction* metronome_;
    QAction* intime_;
    QAction* timingcorrection_;
};

} // namespace kelvitan
