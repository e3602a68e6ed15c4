#pragma once

#include <QDialog>
#include <QIcon>

class QLabel;
class QPushButton;

namespace kelvitan {

// The program's icon, compiled into the program so that it is always found.
QIcon appIcon();

// formVersion: a small fixed box with the program's name, version and credit line.
class AboutBox : public QDialog {
    Q_OBJECT
  public:
    explicit AboutBox(QWidget* owner);

    QLabel* Picture1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QPushButton* Command1;

  protected:
    void showEvent(QShowEvent* event) override;
};

// The handler of Versionaction: a fresh box, shown modally, gone when this returns.
void showAboutBox(QWidget* owner);

} // namespace kelvitan
