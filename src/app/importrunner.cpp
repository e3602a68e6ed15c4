#include "importrunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>

namespace kelvitan {

namespace {

// How often the window looks whether the worker is done.
constexpr int kPollMs = 10;

// Between the worker and the window; kept alive by whichever of them is last.
struct Outcome {
    std::atomic<bool> done{false};
    MelodyRead read;
};

// Drops what the user does while a read runs (it would act on the score being replaced),
// but lets releases through so that no key or button stays held. Esc asks to give up.
class InputHold final : public QObject {
  public:
    explicit InputHold(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~InputHold() override { qApp->removeEventFilter(this); }
    bool escaped() const { return escaped_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && !key->isAutoRepeat())
                escaped_ = true;
            return true;
        }
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
            return true;
        case QEvent::Close:
            if (watched != window_)
                return false;
            event->ignore();
            return true;
        default:
            return false;
        }
    }

  private:
    QWidget* window_;
    bool escaped_ = false;
};

// "読み込み中" and a busy bar at the right of the status bar, beside any message.
QWidget* showProgress(QWidget* window) {
    auto* main = qobject_cast<QMainWindow*>(window);
    QStatusBar* bar = main ? main->findChild<QStatusBar*>() : nullptr;
    if (!bar)
        return nullptr;
    auto* box = new QWidget(bar);
    box->setObjectName(QStringLiteral("importprogress"));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("読み込み中…（Escで中止）"), box));
    auto* progress = new QProgressBar(box);
    progress->setRange(0, 0); // the readers do not say how far they are
    progress->setTextVisible(false);
    progress->setMaximumHeight(bar->height() - 4);
    layout->addWidget(progress);
    bar->addPermanentWidget(box);
    box->show();
    return box;
}

} // namespace

std::optional<MelodyRead> ImportRunner::run(qsizetype size, std::function<MelodyRead()> read) {
    if (size < kOffThreadBytes || running_)
        return read();
    running_ = true;
    auto outcome = std::make_shared<Outcome>();
    QThreadPool::globalInstance()->start([outcome, read = std::move(read)] {
        outcome->read = read();
        outcome->done.store(true, std::memory_order_release);
    });

    QPointer<QWidget> progress;
    {
        InputHold hold(window_);
        QElapsedTimer clock;
        clock.start();
        // Everything but the dropped input runs: paint, timers, the window system (on some
        // platforms through a socket) and hand-overs, whose file waits for this one's end.
        while (!outcome->done.load(std::memory_order_acquire) && !hold.escaped()) {
            QEventLoop loop;
            QTimer::singleShot(kPollMs, &loop, &QEventLoop::quit);
            loop.exec();
            if (!progress && clock.elapsed() >= kProgressAfterMs)
                progress = showProgress(window_);
        }
    }
    delete progress.data();
    running_ = false;
    if (!outcome->done.load(std::memory_order_acquire))
        return std::nullopt;
    return std::move(outcome->read);
}

} // namespace kelvitan
