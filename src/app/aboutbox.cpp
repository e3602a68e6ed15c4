#include "aboutbox.h"

#include "app/version.h"
#include "view/twips.h"

#include <QLabel>
#include <QPushButton>

namespace kelvitan {

QIcon appIcon() {
    return QIcon(QStringLiteral(":/icons/kelvitan.svg"));
}

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
              const QFont& font, Qt::Alignment alignment) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    l->setFont(font);
    l->setAlignment(alignment);
    return l;
}

} // namespace

AboutBox::AboutBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("formVersion"));
    setWindowTitle(QStringLiteral("Version"));
    setWindowIcon(appIcon());
    setModal(true);
    // The box's 4080 x 2430 twips are taken as its client area: with a title bar taken off
    // that height, the OK button would reach below the bottom edge.
    setFixedSize(twips(4080), twips(2430));

    constexpr int kIconSize = 32;
    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Picture1->setLineWidth(1);
    Picture1->setAlignment(Qt::AlignCenter);
    Picture1->setPixmap(appIcon().pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
    // Sized to the picture and its frame, which is the 510 twips square of the layout.
    const QRect picture = fromTwips(600, 240, 510, 510);
    Picture1->setGeometry(picture.x(), picture.y(), kIconSize + 2, kIconSize + 2);

    Label1 = label(this, "Label1", QStringLiteral("Kelvitan"), fromTwips(1080, 360, 2415, 375),
                   gothicFont(15.75, true), Qt::AlignHCenter | Qt::AlignTop);
    Label2 = label(this, "Label2", QStringLiteral("Version " KELVITAN_VERSION),
                   fromTwips(2160, 960, 1455, 255), gothicFont(9), Qt::AlignLeft | Qt::AlignTop);
    Label3 = label(this, "Label3", QStringLiteral("© 2026 開発チーム"),
                   fromTwips(960, 1320, 2052, 372), gothicFont(9.75), Qt::AlignLeft | Qt::AlignTop);

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(fromTwips(1320, 1920, 1575, 375));
    Command1->setDefault(true);
    Command1->setFocus();
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt places a dialog by a guess at the window frame, which is off by the frame
    // when the window system draws none; centre it on its final size instead. Both
    // windows carry the same frame, so their inner centres meet as their outer ones do.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner)
        return;
    const QPoint centre = owner->geometry().center();
    const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
    move(centre - QPoint(width() / 2, height() / 2) - frameOffset);
}

void showAboutBox(QWidget* owner) {
    AboutBox box(owner);
    box.exec();
}

} // namespace kelvitan
