#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QSettings;

namespace kelvitan {

class Alarm;
class MainWindow;
class Scheduler;
class TimedRun;
class TimingPlot;
class X11ServerTime;

// Puts the timed run into the window: the run itself on the window's one
// scheduler, the correction kept between starts and its dialog, the plot
// that the end message opens.
class TimedSetup final : public QObject {
    Q_OBJECT
  public:
    // alarm: what wakes the scheduler; null is the event loop's timer.
    // settingsFile: empty is the user's own settings.
    TimedSetup(MainWindow& window, Scheduler& scheduler, Alarm* alarm, QString settingsFile);
    ~TimedSetup() override;

    TimedRun& run() { return *run_; }
    TimingPlot* plot() const;

    // The correction of the timing, in QSettings under this key.
    static const QString kCorrectionKey;
    // Asks for the correction in a small dialog; keeps what is accepted.
    void editCorrection();
    void setCorrection(int ms);

  private:
    void showPlot();
    std::unique_ptr<QSettings> settings() const;

    MainWindow& window_;
    Scheduler& scheduler_;
    std::unique_ptr<Alarm> ownAlarm_;
    std::unique_ptr<TimedRun> run_;
    QPointer<TimingPlot> plot_;
    std::unique_ptr<X11ServerTime> serverTime_;
    QString settingsFile_;
};

} // namespace kelvitan
