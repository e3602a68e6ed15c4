#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

#include "accompanyingclock.h"
#include "guidance.h"
#include "metronome.h"

class QLabel;
class QPushButton;
class QScrollBar;
class QWidget;

namespace kelvitan {

class GridOps;
class LivePlay;
class MidiOutput;
class NoteClock;
class PassageControl;
class Prompter;
struct Score;

// The model performance: the program plays the score itself, one note after
// the other, inside the click on cmdmohan. Between notes the pending window
// events run once; Esc (live.stopflag) stops it after the sounding note.
class ModelPerformance final : public QObject {
    Q_OBJECT
  public:
    // Creates Label4, Label2, hscmohanlong and cmdmohan (disabled) as children
    // of parent. cmdstart is disabled while a performance plays; practiceRunning
    // says whether a practice performance runs, which refuses the start.
    ModelPerformance(QWidget* parent, GridOps& ops, Score& score, Prompter& prompter,
                     MidiOutput& out, NoteClock& clock, LivePlay& live, QPushButton* cmdstart,
                     std::function<bool()> practiceRunning);

    QPushButton* cmdmohan() const { return cmdmohan_; }
    QScrollBar* hscmohanlong() const { return hscmohanlong_; }

    bool running() const { return running_; }
    // The click on cmdmohan; returns when the performance is over. A click
    // while one plays, or while a practice performance runs, starts nothing.
    void mohanClick();
    // For a command that replaces the score under the performance: it ends
    // after the current pass of pending events, without a message.
    void requestAbort();
    // For closing the window: the performance ends after the sounding note,
    // without a message, and then calls then from the event loop, once the
    // click handler has returned. Not running: then is called at once.
    void requestClose(std::function<void()> then);

    // The marker on the sounding note and the metronome; null is both off.
    void setGuidance(const Guidance* guidance) { guidance_ = guidance; }
    // The accompaniment that plays along; null (or one without events) plays none.
    void setAccompaniment(AccompanimentPlayer* player) { accClock_.setPlayer(player); }
    // Runs over a passage and its repeats; null (the default) is none.
    void setPassage(PassageControl* passage) { passage_ = passage; }

    // An onset this much behind its schedule (a dialog held the loop) starts a
    // fresh schedule from now instead of cutting the following notes short.
    static constexpr std::chrono::milliseconds kLateOnset{20};

  private:
    enum class Ending { Stop, Abort, Close };
    // The way a performance ends early, once the sounding note is over.
    void finishEarly(Ending how);
    // Whether a stop, an abort or a close has been asked for, and which.
    std::optional<Ending> endingAsked() const;
    Guidance guidance() const { return guidance_ ? *guidance_ : Guidance{}; }
    // Plays notes from to to once; the way the run ends early, if it does.
    std::optional<Ending> playNotes(int from, int to, NoteClock::time_point& onset, bool beat,
                                    const std::function<int()>& base);
    void finishAtEnd(bool goal);
    void endRing();
    // The accompaniment from the onset of note `from`; its end with the run's.
    void startAccompaniment(int from);
    void endAccompaniment();
    static long long accompanimentTick(double wholes);
    void settle();

    GridOps& ops_;
    Score& score_;
    Prompter& prompter_;
    MidiOutput& out_;
    NoteClock& clock_;
    LivePlay& live_;
    QPushButton* cmdstart_;
    std::function<bool()> practiceRunning_;

    QLabel* label4_;
    QLabel* label2_;
    QScrollBar* hscmohanlong_;
    QPushButton* cmdmohan_;

    bool running_ = false;
    bool abortRequested_ = false;
    bool closeRequested_ = false;
    std::function<void()> closeThen_;
    const Guidance* guidance_ = nullptr;
    PassageControl* passage_ = nullptr;
    int endPage_ = 0; // in a run over a passage, the note whose page shows at its end
    AccompanyingClock accClock_{clock_};
    AccompanimentPlayer* accompaniment_ = nullptr; // the one playing in this run
    double wholes_ = 0.0; // where the next note begins in the score, for the accompaniment
    Metronome metronome_{out_, accClock_};
};

} // namespace kelvitan
