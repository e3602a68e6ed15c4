#pragma once

#include "perform/accompanimentplayer.h"

#include <QObject>
#include <array>
#include <memory>

class QAction;
class QMenu;

namespace kelvitan {

class MainWindow;
class PracticeAccompaniment;

// Puts the accompaniment into the window: the option "伴奏を鳴らす" and the submenu
// "伴奏の音量" after the Option menu's items, the player that the model performance and the
// practice share, and the events that hand it a new score's accompaniment.
class AccompanimentSetup final : public QObject {
    Q_OBJECT
  public:
    explicit AccompanimentSetup(MainWindow& window);
    ~AccompanimentSetup() override;

    QAction* playItem() const { return play_; }
    QMenu* volumeMenu() const { return volumeMenu_; }
    // The five steps of the volume, softest first.
    const std::array<QAction*, 5>& volumeItems() const { return volumes_; }
    AccompanimentPlayer& player() { return player_; }
    PracticeAccompaniment& practice() { return *practice_; }

  private:
    // The score's accompaniment to the player, or none while the option is off.
    void refresh();

    MainWindow& window_;
    AccompanimentPlayer player_;
    std::unique_ptr<PracticeAccompaniment> practice_;
    QAction* play_ = nullptr;
    QMenu* volumeMenu_ = nullptr;
    std::array<QAction*, 5> volumes_{};
};

} // namespace kelvitan
