#include "app/mainwindow.h"
#include "app/notenameoptions.h"
#include "editor/editorpanel.h"
#include "view/gridmath.h"
#include "view/notegrid.h"
#include "view/twips.h"
#include "windowfixture.h"

#include <QAction>
#include <QComboBox>
#include <QImage>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

// A note label's area in the grid's pixels, with its one-pixel border left out.
QRect labelInside(int row, int col) {
    const QRectF t = labelRectTwips(GridLabel::Onpu, row, col);
    const QRectF px((t.x() - kGridLeftTwips) / kTwipsPerPixel,
                    (t.y() - kGridTopTwips) / kTwipsPerPixel, t.width() / kTwipsPerPixel,
                    t.height() / kTwipsPerPixel);
    return px.toAlignedRect().adjusted(2, 2, -2, -2);
}

struct NamesFixture : WindowFixture {
    // Three notes with lyrics: F sharp 4, B flat 4 under a one-flat signature, C6.
    void load() {
        Score& s = window->score();
        s.fumen.reset();
        s.fumen.set(1, FumenData("7", "04", " ", "1", "ふぁ"));
        s.fumen.set(2, FumenData("Q", "04", " ", " ", "し"));
        s.fumen.set(3, FumenData("G", "02", " ", " ", "ど"));
        s.onpusu = 3;
        QComboBox* keysig = window->editor().cmbupdown();
        keysig->setCurrentIndex(5); // ♭
        emit keysig->activated(5);
        window->ops().showpage(1);
    }
    QImage grid() { return window->grid().grab().toImage(); }
};

// Every pixel where the two pictures differ lies inside one of the given
// labels, and each label has some.
void expectChangesOnlyInside(const QImage& before, const QImage& after,
                             const std::vector<QRect>& labels) {
    ASSERT_EQ(before.size(), after.size());
    std::vector<int> inside(labels.size(), 0);
    int outside = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y))
                continue;
            bool in = false;
            for (std::size_t i = 0; i < labels.size(); ++i)
                if (labels[i].contains(x, y)) {
                    ++inside[i];
                    in = true;
                }
            if (!in)
                ++outside;
        }
    }
    EXPECT_EQ(outside, 0);
    for (std::size_t i = 0; i < labels.size(); ++i)
        EXPECT_GT(inside[i], 0) << "label " << i;
}

} // namespace

TEST(NoteNameDisplay, NamesStayInsideTheirLabelsAndOffRestoresTheGrid) {
    NamesFixture f;
    f.start();
    f.load();
    const QImage keys = f.grid();
    NoteNameOptions& names = f.window->noteNames();
    EXPECT_FALSE(names.shown()->isChecked());
    EXPECT_TRUE(names.doremi()->isChecked());

    const std::vector<QRect> labels = {labelInside(0, 1), labelInside(0, 2), labelInside(0, 3)};
    names.shown()->trigger();
    const QImage doremi = f.grid();
    expectChangesOnlyInside(keys, doremi, labels);

    names.letters()->trigger();
    const QImage letters = f.grid();
    expectChangesOnlyInside(keys, letters, labels);
    expectChangesOnlyInside(doremi, letters, labels);

    // Off: exactly the grid of key characters again.
    names.shown()->trigger();
    EXPECT_EQ(f.grid(), keys);
}

TEST(NoteNameDisplay, TheFileAndTheKeysStayAsTheyAre) {
    NamesFixture f;
    f.start();
    f.load();
    f.window->noteNames().shown()->trigger();
    // The cell still holds the key character: the editor and the file read the score.
    EXPECT_EQ(f.window->grid().cell(0, 1).onpu, "7");
    EXPECT_EQ(f.window->score().fumen.at(2).onpu(), "Q");
    f.out.messages.clear();
    f.press('Q');
    f.release('Q');
    // Q plays A sharp 4 (MIDI 70) whatever its label says.
    std::vector<unsigned> noteOns;
    for (const std::uint32_t m : f.out.messages)
        if ((m & 0xf0) == 0x90 && ((m >> 16) & 0x7f) > 0)
            noteOns.push_back((m >> 8) & 0x7f);
    EXPECT_EQ(noteOns, std::vector<unsigned>{70});
}
