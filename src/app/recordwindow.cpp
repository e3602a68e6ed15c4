/*
 * Shows the stored practice runs song by song. A reload reads the songs into list_ and fills the
 * song table in the same order, so a table row is also an index into list_. Choosing a row reads
 * that song's runs and redraws the chart, the run table and the wrong notes. The record is opened
 * when first needed and the connection is then kept; without it the tables stay empty and the
 * export does nothing. Both ways of erasing end in a new reload.
 */
#include "recordwindow.h"

#include "midiapi/filechooser.h"
#include "midiapi/prompter.h"
#include "record/practicestore.h"
#include "record/runtable.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

namespace kelvitan {

namespace {
// The cells are read-only and one whole row is selected at a time, so the current row can stand
// for a song or a note.
QTableWidget* table(const QStringList& headers, QWidget* parent, const char* name) {
    auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->setVisible(false);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// The row must exist already, so callers set the row count first. The table owns the new items and
// deletes those they replace.
void setRow(QTableWidget* t, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c)
        t->setItem(row, c, new QTableWidgetItem(cells[c]));
}

QString dateText(const QDateTime& t) {
    return t.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

// A run without a grade shows a dash, which keeps it apart from a real 0%.
QString gradeText(const std::optional<int>& g) {
    return g ? QString::number(*g) + QStringLiteral("%") : QStringLiteral("－");
}

// The two arrays are matched by index: a way added to one needs its colour at the same place in
// the other.
const PracticeWay kWays[] = {PracticeWay::Waiting, PracticeWay::EveryKey, PracticeWay::Timed};
const QColor kWayColours[] = {QColor(0, 90, 200), QColor(200, 110, 0), QColor(0, 150, 60)};
} // namespace

// Qt::Window makes this a window of its own although it has a parent, which still deletes it.
RecordWindow::RecordWindow(QString path, Prompter& prompter, FileChooser& chooser, QWidget* parent)
    : QWidget(parent, Qt::Window), path_(std::move(path)), prompter_(prompter), chooser_(chooser) {
    setObjectName(QStringLiteral("recordwindow"));
    setWindowTitle(QStringLiteral("練習の記録"));
    resize(900, 640);

    songs_ = table({QStringLiteral("曲名"), QStringLiteral("回数"), QStringLiteral("最後の練習"),
                    QStringLiteral("最高の正解率")},
                   this, "songs");
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("正解率の移り変わり"));
    chartView_ = new QChartView(chart, this);
    chartView_->setObjectName(QStringLiteral("chart"));
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setMinimumHeight(240);
    wrong_ = table({QStringLiteral("音符"), QStringLiteral("音"), QStringLiteral("歌詞"),
                    QStringLiteral("回数")},
                   this, "wrongnotes");
    wrong_->setToolTip(QStringLiteral("ダブルクリックで譜面のその音符へ移ります"));
    runs_ = table({QStringLiteral("日時"), QStringLiteral("練習の仕方"), QStringLiteral("区間"),
                   QStringLiteral("テンポ"), QStringLiteral("演奏した音符"), QStringLiteral("正解"),
                   QStringLiteral("正解率"), QStringLiteral("タイミング")},
                  this, "runs");

    csv_ = new QPushButton(QStringLiteral("CSVに書き出す…"), this);
    csv_->setObjectName(QStringLiteral("csv"));
    erase_ = new QPushButton(QStringLiteral("記録を消去…"), this);
    erase_->setObjectName(QStringLiteral("erase"));
    auto* eraseMenu = new QMenu(erase_);
    eraseMenu->addAction(QStringLiteral("この曲の記録"), this, &RecordWindow::eraseChosen)
        ->setObjectName(QStringLiteral("erasesong"));
    eraseMenu->addAction(QStringLiteral("すべての曲の記録"), this, &RecordWindow::eraseAll)
        ->setObjectName(QStringLiteral("eraseall"));
    erase_->setMenu(eraseMenu);
    connect(csv_, &QPushButton::clicked, this, &RecordWindow::exportCsv);

    auto* right = new QVBoxLayout;
    right->addWidget(chartView_, 3);
    auto* lower = new QHBoxLayout;
    auto* wrongBox = new QVBoxLayout;
    wrongBox->addWidget(new QLabel(QStringLiteral("よく間違える音符"), this));
    wrongBox->addWidget(wrong_);
    lower->addLayout(wrongBox, 1);
    auto* runsBox = new QVBoxLayout;
    runsBox->addWidget(new QLabel(QStringLiteral("練習した回"), this));
    runsBox->addWidget(runs_);
    lower->addLayout(runsBox, 2);
    right->addLayout(lower, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(csv_);
    buttons->addWidget(erase_);
    right->addLayout(buttons);
    auto* top = new QHBoxLayout(this);
    top->addWidget(songs_, 1);
    top->addLayout(right, 2);

    connect(songs_, &QTableWidget::itemSelectionChanged, this, &RecordWindow::songChosen);
    connect(wrong_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // A note number has meaning only in its own score, so the double-click counts only while
        // the listed song is the one open in the main window. The number is read back from the
        // text in column 0, so that column must keep holding it alone.
        if (chosenKey() != openKey_ || !wrong_->item(row, 0))
            return;
        emit noteChosen(wrong_->item(row, 0)->text().toInt());
    });
}

RecordWindow::~RecordWindow() = default;

QChart* RecordWindow::chart() const {
    return chartView_->chart();
}

// A failed opening drops the store again. A null store_ therefore tells the other methods that
// there is no record, and the next call tries anew.
bool RecordWindow::ensureOpen() {
    if (store_ && store_->isOpen())
        return true;
    store_ = std::make_unique<PracticeStore>();
    // The writer checked and migrated the file when the program started.
    const auto r = store_->openForReading(path_);
    if (!r.ok) {
        store_.reset();
        return false;
    }
    return true;
}

void RecordWindow::showFor(const QByteArray& songKey) {
    // Kept apart from the selection: the user may look at another song, but double-clicks are
    // compared with this key and a reload after erasing returns to it.
    openKey_ = songKey;
    reload(songKey);
}

void RecordWindow::reload(const QByteArray& choose) {
    list_ = ensureOpen() ? store_->songs() : std::vector<SongSummary>{};
    // Without the block, clearing and selecting would call songChosen while the table is half
    // filled. It is called once at the end instead, also when the list is empty, so that old
    // details disappear.
    const QSignalBlocker block(songs_);
    songs_->clearContents();
    songs_->setRowCount(static_cast<int>(list_.size()));
    // If no song has the wanted key, as for a score not practised yet, the first in the list is
    // chosen; -1 means there is none.
    int chosen = list_.empty() ? -1 : 0;
    for (int i = 0; i < static_cast<int>(list_.size()); ++i) {
        const SongSummary& s = list_[static_cast<std::size_t>(i)];
        setRow(
            songs_, i,
            {s.title, QString::number(s.runs), dateText(s.lastPractised), gradeText(s.bestGrade)});
        if (s.key == choose)
            chosen = i;
    }
    if (chosen >= 0)
        songs_->selectRow(chosen);
    songChosen();
}

QByteArray RecordWindow::chosenKey() const {
    const int row = songs_->currentRow();
    // The current row can remain after its selection is taken away, so both are checked.
    if (row < 0 || row >= static_cast<int>(list_.size()) || songs_->selectedItems().isEmpty())
        return {};
    return list_[static_cast<std::size_t>(row)].key;
}

void RecordWindow::songChosen() {
    const int row = songs_->currentRow();
    std::vector<StoredRun> runs;
    // Without a valid row or a store, the runs stay empty, which clears the chart and the run
    // table. The wrong notes need a song to read from, so they are cleared separately.
    const bool any = row >= 0 && row < static_cast<int>(list_.size()) && store_;
    if (any)
        runs = store_->runs(list_[static_cast<std::size_t>(row)].id);
    fillChart(runs);
    fillRuns(runs);
    if (any)
        fillWrong(list_[static_cast<std::size_t>(row)]);
    else
        wrong_->setRowCount(0);
    csv_->setEnabled(any);
}

void RecordWindow::fillChart(const std::vector<StoredRun>& runs) {
    QChart* c = chart();
    // The chart is rebuilt from nothing at each choice; otherwise the series and axes of the song
    // shown before would stay beside the new ones.
    c->removeAllSeries();
    for (QAbstractAxis* a : c->axes())
        c->removeAxis(a);
    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("MM/dd HH:mm"));
    x->setTitleText(QStringLiteral("日時"));
    auto* y = new QValueAxis;
    y->setRange(0, 100);
    y->setTitleText(QStringLiteral("%"));
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);

    // Times in milliseconds of the earliest and latest graded run; first stays 0 until a point is
    // found, which later tells that the chart is empty.
    qint64 first = 0, last = 0;
    auto attach = [&](QXYSeries* s) {
        // A series can be attached only to axes of the chart it belongs to, so it is added first,
        // and the axes were added before that.
        c->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(y);
    };
    // One series for each way, even if no run used it, so the legend is the same for every song.
    for (std::size_t w = 0; w < std::size(kWays); ++w) {
        auto* s = new QScatterSeries;
        s->setName(wayName(kWays[w]));
        s->setColor(kWayColours[w]);
        s->setMarkerSize(9);
        for (const StoredRun& r : runs) {
            const auto g = r.run.gradePercent();
            // A run without a grade gets no point, since a point at 0 would look like a failed
            // run.
            if (r.run.way != kWays[w] || !g)
                continue;
            const qint64 t = r.run.started.toMSecsSinceEpoch();
            first = first == 0 ? t : std::min(first, t);
            last = std::max(last, t);
            s->append(static_cast<qreal>(t), *g);
        }
        attach(s);
    }
    auto* share = new QLineSeries;
    share->setName(QStringLiteral("ぴったりの割合"));
    share->setColor(QColor(0, 150, 60).lighter(130));
    for (const StoredRun& r : runs) {
        if (const auto p = perfectShare(r.run))
            share->append(static_cast<qreal>(r.run.started.toMSecsSinceEpoch()), *p);
    }
    attach(share);
    if (first == 0) {
        // With no graded run the axis shows the last day, which gives it a valid range.
        const QDateTime now = QDateTime::currentDateTime();
        x->setRange(now.addDays(-1), now);
    } else {
        // A margin, so a single run is not drawn on the frame.
        const qint64 pad = std::max<qint64>((last - first) / 20, 60'000);
        // The margin is a twentieth of the span, but at least a minute. Runs spread over 10 hours
        // get 30 minutes on each side; a single run has a span of 0 and gets the 60,000 ms.
        x->setRange(QDateTime::fromMSecsSinceEpoch(first - pad),
                    QDateTime::fromMSecsSinceEpoch(last + pad));
    }
}

// Needs an open store; songChosen calls it only after checking that.
void RecordWindow::fillWrong(const SongSummary& song) {
    const auto counts = store_->mostWrong(song.id, 20);
    wrong_->setRowCount(static_cast<int>(counts.size()));
    for (int i = 0; i < static_cast<int>(counts.size()); ++i) {
        const WrongNoteCount& w = counts[static_cast<std::size_t>(i)];
        // Note 1 is at index 0. A number beyond the stored notes or lyrics leaves its cell blank,
        // and the count is still shown.
        const int at = w.note - 1;
        const QString pitch =
            at >= 0 && at < song.notes.size() ? QString(song.notes[at]) : QString();
        const QString lyric = at >= 0 && at < song.lyrics.size() ? song.lyrics[at] : QString();
        setRow(wrong_, i, {QString::number(w.note), pitch, lyric, QString::number(w.times)});
    }
}

void RecordWindow::fillRuns(const std::vector<StoredRun>& runs) {
    // The old rows need no clearing: surplus ones are dropped here and setRow replaces every cell
    // of the rest.
    runs_->setRowCount(static_cast<int>(runs.size()));
    // Newest first: the run just played is the one looked for.
    int row = 0;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it, ++row) {
        const RunRecord& r = it->run;
        QString tempo = QString::number(r.tempo);
        // The percentage is added only when it differs from 100, so a tempo of 120 at 80 percent
        // reads 120（80%）.
        if (r.tempoPercent != 100)
            tempo += QStringLiteral("（%1%）").arg(r.tempoPercent);
        setRow(runs_, row,
               {dateText(r.started), wayName(r.way), passageText(r), tempo,
                QString::number(r.played), QString::number(r.right), gradeText(r.gradePercent()),
                timingText(r)});
    }
}

void RecordWindow::exportCsv() {
    const int row = songs_->currentRow();
    if (!store_ || row < 0 || row >= static_cast<int>(list_.size()))
        return;
    const SongSummary& song = list_[static_cast<std::size_t>(row)];
    const QString path =
        chooser_.filedialog(this, QStringLiteral("CSVに書き出す"), QStringLiteral("CSVファイル"),
                            QStringLiteral("*.csv"), song.title + ".csv");
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed
    // export leaves an existing file as it was. The checks stop at the first failure, so commit is
    // not reached after a failed write.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(runsCsv(store_->runs(song.id))) < 0 ||
        !out.commit()) {
        prompter_.report(QStringLiteral("CSVファイルを書き出せませんでした。") + QChar(u'\r') +
                         out.errorString());
    }
}

void RecordWindow::eraseChosen() {
    const int row = songs_->currentRow();
    if (!store_ || row < 0 || row >= static_cast<int>(list_.size()))
        return;
    const SongSummary& song = list_[static_cast<std::size_t>(row)];
    if (!prompter_.ask(QStringLiteral("「%1」の練習の記録を消去しますか？").arg(song.title)))
        return;
    if (!store_->eraseSong(song.id))
        prompter_.report(QStringLiteral("記録を消去できませんでした。") + QChar(u'\r') +
                         store_->lastError());
    // Reloads after a failure too, so the list shows what the record really holds. It replaces
    // list_, which song refers into, so song must not be used after this.
    reload(openKey_);
}

void RecordWindow::eraseAll() {
    // No row is needed here, so the record is opened if it is not yet, and the question is asked
    // only once that worked.
    if (!ensureOpen() || !prompter_.ask(QStringLiteral("すべての曲の練習の記録を消去しますか？")))
        return;
    if (!store_->eraseAll())
        prompter_.report(QStringLiteral("記録を消去できませんでした。") + QChar(u'\r') +
                         store_->lastError());
    reload(openKey_);
}

} // namespace kelvitan
