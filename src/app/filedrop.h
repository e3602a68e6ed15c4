#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QMimeData;
class QWidget;

namespace kelvitan {

// Files dropped from the file manager onto the window: the first local file is opened
// as one given on the command line. Drags of anything else (text into the title box)
// go on as before.
class FileDrop final : public QObject {
    Q_OBJECT
  public:
    using Open = std::function<void(const QString& path)>;
    // Watches WINDOW and its children that take drops of their own.
    FileDrop(QWidget* window, Open open);

    // The first local file a drag carries; empty when it carries none.
    static QString localFile(const QMimeData* data);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Open open_;
};

} // namespace kelvitan
