#pragma once

#include "guidance.h"
#include "passagerun.h"
#include "passplan.h"
#include "timedaccompaniment.h"
#include "timing.h"

#include <QObject>
#include <chrono>
#include <functional>

class QAction;
class QScrollBar;

namespace kelvitan {

class GridOps;
class MidiOutput;
class PracticeGuide;
class Prompter;
class Scheduler;
struct Score;

// The timed run: a practice in which the score goes on at the model
// performance's tempo after a count-in, and each key is graded by when it
// comes as well as by its pitch. It runs from the event loop (the scheduler's
// asynchronous drive), so the keys sound and are heard the moment they come.
class TimedRun final : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        GridOps* ops = nullptr;
        Score* score = nullptr;
        Prompter* prompter = nullptr;
        MidiOutput* out = nullptr;
        Scheduler* scheduler = nullptr;
        PracticeGuide* guide = nullptr;
        QScrollBar* hscmohanlong = nullptr; // the tempo, read at each pass
        QAction* atlastrestart = nullptr;   // a new pass after the last note
        QAction* saiten = nullptr;          // the pitch grade in the end message
    };
    explicit TimedRun(Parts parts, QObject* parent = nullptr);
    ~TimedRun() override;

    // Read at each call: whether "演奏開始" starts this run, the marker, the clicks.
    void setGuidance(const Guidance* guidance) { guidance_ = guidance; }
    bool wanted() const { return guidance().inTime; }
    bool running() const { return running_; }

    // The accompaniment that plays along with each pass; null (or one without events)
    // plays none.
    void setAccompaniment(AccompanimentPlayer* player) { accompaniment_.setPlayer(player); }

    // The user's correction, added to the output's latency: positive hears later.
    void setCorrectionMs(int ms) { correctionMs_ = ms; }
    int correctionMs() const { return correctionMs_; }
    static constexpr int kCorrectionLimitMs = 200;

    // The practice has shown page 1 and set the caption; the count-in begins now.
    // With a passage run, each pass plays its notes at its tempo, and the passage's
    // options say whether another pass follows.
    void start(std::optional<PassageRun> passage = std::nullopt);
    const std::optional<PassageRun>& passage() const { return passage_; }
    // Ends the run at once, without a message (the stop button, Esc).
    void stop();
    // A key pressed at `at` on the scheduler's clock; a MIDI key by its folded index.
    void keyPressed(int keyIndex, timing::TimePoint at);

    // After the run ended by itself, once its message is answered: the practice
    // takes its caption back.
    void setEnded(std::function<void()> ended) { ended_ = std::move(ended); }

    const timing::Tally& tally() const { return tally_; }
    // What this pass plans; for tests and the benchmark.
    const PassPlan& plan() const { return plan_; }
    int seikaisu() const { return seikaisu_; }

    // How long after its window a missed note is marked: a key of the last
    // moment may still be on its way through the event queue.
    static constexpr std::chrono::milliseconds kLateKeyGrace{100};
    // The count-in begins this long after the start: the page drawn afresh
    // must not hold its first click back.
    static constexpr std::chrono::milliseconds kLead{100};
    static const QString kPlotButton;

  signals:
    // The message's "グラフ…" was chosen: plot the run's tally.
    void plotAsked();
    // For the practice record: the run began; a pass of it ended, at its last note
    // or stopped. While running() still holds, another pass follows.
    void started();
    void passFinished(bool reachedEnd);

  private:
    Guidance guidance() const { return guidance_ ? *guidance_ : Guidance{}; }
    void beginPass(timing::TimePoint start);
    void click(bool accent);
    void silence();
    void closeWindow(std::size_t i);
    void passOver();
    void finish(const QString& first = {});
    // A wrong or missed note of a passage that starts again on a mistake.
    void mistake();
    void nextPass();
    void halt();

    Parts p_;
    const Guidance* guidance_ = nullptr;
    bool running_ = false;
    bool clickSounds_ = false;
    int correctionMs_ = 0;
    PassPlan plan_;
    timing::Judge judge_;
    timing::Tally tally_;
    int seikaisu_ = 0;
    std::function<void()> ended_;
    std::optional<PassageRun> passage_;
    bool passDirty_ = false; // a missed or extra note, or one worse than よい when that counts
    TimedAccompaniment accompaniment_{*p_.scheduler};
};

} // namespace kelvitan
