#include "app/importcommands.h"
#include "app/scorefilecommands.h"
#include "app/trackdialog.h"
#include "editor/editorpanel.h"
#include "interchange/musicxmlwriter.h"
#include "interchange/smfreader.h"
#include "interchange/smfwriter.h"
#include "perform/modelperformance.h"
#include "perform/practice.h"
#include "view/notegrid.h"
#include "windowfixture.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace kelvitan;
using namespace kelvitan::test;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

MelodyTrack track(const QString& name, int channel, int program,
                  std::vector<std::pair<int, QString>> notes, long long step = 480) {
    MelodyTrack t;
    t.name = name;
    t.channel = channel;
    t.program = program;
    long long at = 0;
    for (auto& [pitch, lyric] : notes) {
        MelodyNote n;
        n.onset = at;
        n.length = step;
        n.pitch = pitch;
        n.lyric = lyric;
        t.notes.push_back(n);
        at += step;
    }
    return t;
}

// A song of drums, a bass and the melody with its words, one octave below the keyboard.
QByteArray songFile() {
    MelodySource s;
    s.title = QStringLiteral("かえるのうた");
    s.tempoBpm = 100;
    s.keyFifths = 1;
    std::vector<std::pair<int, QString>> drums(32, {36, {}});
    std::vector<std::pair<int, QString>> bass(16, {36, {}});
    s.tracks = {track("Drums", 9, 0, drums, 120), track("Bass", 1, 33, bass, 240),
                track("Melody", 0, 0, {{48, "か"}, {50, "え"}, {52, "る"}, {54, "の"}})};
    return writeSmf(s);
}

const QByteArray kScoreFile = QStringEncoder("windows-31j")
                                  .encode(QStringLiteral("kelvitan\r\nF13000ふるい\r\nE04  "
                                                         "あ\r\nT08  い\r\nenddata\r\n"));

struct ImportFixture : WindowFixture {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    ImportCommands& imports() { return window->imports(); }
    QString status() const { return window->statusbar()->currentMessage(); }
    // Runs `act` on the track dialog once the import shows it.
    void onDialog(std::function<void(TrackDialog&)> act) {
        auto* timer = new QTimer(window.get());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, window.get(), [this, timer, act] {
            if (auto* d = window->findChild<TrackDialog*>(); d && d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(*d);
            }
        });
        timer->start();
    }
    void openScoreFile() {
        writeFile(path("old.txt"), kScoreFile);
        chooser.paths.push_back(path("old.txt"));
        window->menus().fileopen->trigger();
        ASSERT_EQ(window->score().onpusu, 2);
    }
    QStringList rows(const QTableWidget& list) {
        QStringList out;
        for (int r = 0; r < list.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < list.columnCount(); ++c)
                cells << list.item(r, c)->text();
            out << cells.join(u'|');
        }
        return out;
    }
};

} // namespace

TEST(MidiImport, TheMenuItemsFollowTheProgramsOwn) {
    ImportFixture f;
    f.start();
    const auto items = f.window->menus().file->actions();
    ASSERT_GE(items.size(), 8);
    EXPECT_EQ(items[4], f.window->menus().end);
    EXPECT_TRUE(items[5]->isSeparator());
    EXPECT_EQ(items[6]->text(), "MIDIファイルを読み込む…");
    EXPECT_EQ(items[7]->text(), "MIDIファイルに書き出す…");
}

TEST(MidiImport, ThroughTheMenuWithTheTrackDialog) {
    ImportFixture f;
    f.start();
    writeFile(f.path("kaeru.mid"), songFile());
    f.window->grid().cell(0, 2).selected = true;
    QStringList shown;
    int preselected = -1;
    std::vector<bool> checks;
    f.onDialog([&](TrackDialog& d) {
        shown = f.rows(*d.list());
        preselected = d.list()->currentRow();
        for (int r = 0; r < d.list()->rowCount(); ++r)
            checks.push_back(d.list()->item(r, d.accompanimentColumn())->checkState() ==
                             Qt::Checked);
        d.accept();
    });
    f.chooser.paths.push_back(f.path("kaeru.mid"));
    f.imports().midiimport()->trigger();

    ASSERT_EQ(f.chooser.calls.size(), 1u);
    EXPECT_EQ(f.chooser.calls[0].title, "MIDIファイル名選択");
    EXPECT_EQ(f.chooser.calls[0].descriptions,
              "MIDIファイル(*.mid *.midi *.kar);全てのファイル(*.*)");
    EXPECT_EQ(f.chooser.calls[0].patterns, "*.mid *.midi *.kar;*.*");
    // The drums are offered only to play along; the melody is selected, and every other
    // track is checked to play along.
    EXPECT_EQ(shown, (QStringList{"Drums|10|ドラム|32|C2～C2|", "Bass|2|ベース (34)|16|C2～C2|",
                                  "Melody|1|ピアノ (1)|4|C3～F#3|"}));
    EXPECT_EQ(preselected, 2);
    EXPECT_EQ(checks, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(f.window->files().accompaniment().tracks.size(), 2u);
    EXPECT_TRUE(f.prompter.reports.isEmpty()) << f.prompter.reports.join('\n').toStdString();

    const Score& s = f.window->score();
    EXPECT_EQ(s.onpusu, 4);
    EXPECT_EQ(s.fumenno, 1);
    EXPECT_EQ(s.fumen.at(1), FumenData("1", "04", " ", " ", "か"));
    EXPECT_EQ(s.fumen.at(4), FumenData("7", "04", " ", " ", "の")); // the signature's F sharp
    EXPECT_EQ(f.window->grid().cell(0, 1).onpu, "1");
    EXPECT_EQ(f.window->grid().cell(0, 4).song, "の");
    EXPECT_FALSE(f.window->grid().cell(0, 2).selected);
    EXPECT_EQ(f.window->nametext()->text(), "かえるのうた");
    EXPECT_EQ(f.window->editor().cmbupdown()->currentIndex(), 1);
    EXPECT_EQ(f.window->editor().buffer().txtfumenupdown, "S1");
    EXPECT_EQ(f.window->model().hscmohanlong()->value(), 2400);
    EXPECT_TRUE(f.window->practice().cmdstart()->isEnabled());
    EXPECT_TRUE(f.window->model().cmdmohan()->isEnabled());
    EXPECT_TRUE(f.window->menus().filesaveup->isEnabled());
    EXPECT_EQ(f.window->files().filepath(), f.path("kaeru.txt"));
    EXPECT_EQ(f.status(), "「kaeru.mid」を読み込みました（Melody、4音符）。1オクターブ上げました。"
                          "伴奏: 2トラック。");

    // A save writes the score file beside the MIDI file, never into it.
    const QByteArray midi = readAll(f.path("kaeru.mid"));
    f.window->menus().filesaveup->trigger();
    EXPECT_EQ(f.prompter.questions.value(0), "該当するファイルがありません。新規作成しますか？");
    EXPECT_TRUE(readAll(f.path("kaeru.txt")).startsWith("kelvitan\r\nS12400"));
    EXPECT_EQ(readAll(f.path("kaeru.mid")), midi);
}

TEST(MidiImport, CancelInTheDialogOrAFailedImportKeepsThePreviousScore) {
    const QByteArray song = songFile();
    struct Case {
        const char* name;
        QByteArray bytes;
        bool cancelDialog;
        QString message;
    };
    const std::vector<Case> cases = {
        {"cancel in the track dialog", song, true, {}},
        {"a file cut short", song.left(song.size() - 10), false,
         "MIDIファイルとして読めません。\nトラック 4 の長さ 81 バイトがファイルの残り 71 "
         "バイトを超えています。"},
        {"a meta event past the end of its track",
         QByteArray("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xff\3\x7f", 26), false,
         "MIDIファイルとして読めません。\nトラック 1 のメタイベントが 127 バイトを示していますが、"
         "残りは 0 バイトです。"},
        {"only drums",
         QByteArray("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x8\0\x99\x24\x40\x60\x89\x24\0", 30),
         false, "MIDIファイル「bad.mid」には旋律になる音符がありません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportFixture f;
        f.start();
        f.openScoreFile();
        f.window->showStatus("before");
        writeFile(f.path("bad.mid"), c.bytes);
        if (c.cancelDialog)
            f.onDialog([](TrackDialog& d) { d.reject(); });
        f.chooser.paths.push_back(f.path("bad.mid"));
        f.imports().midiimport()->trigger();

        EXPECT_EQ(f.prompter.reports, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        const Score& s = f.window->score();
        EXPECT_EQ(s.onpusu, 2);
        EXPECT_EQ(s.fumen.at(1), FumenData("E", "04", " ", " ", "あ"));
        EXPECT_EQ(s.fumen.at(2), FumenData("T", "08", " ", " ", "い"));
        EXPECT_EQ(f.window->nametext()->text(), "ふるい");
        EXPECT_EQ(f.window->editor().buffer().txtfumenupdown, "F1");
        EXPECT_EQ(f.window->model().hscmohanlong()->value(), 3000);
        EXPECT_EQ(f.window->files().filepath(), f.path("old.txt"));
        EXPECT_EQ(f.window->grid().cell(0, 1).song, "あ");
        EXPECT_EQ(f.status(), "before");
    }
}

TEST(MidiImport, AFileGivenFromOutsideOrChosenOpensByItsContentWhateverItsName) {
    MelodySource own;
    own.title = QStringLiteral("かえるのうた");
    own.tracks = {track("Melody", 0, 0, {{72, "か"}, {74, "え"}, {76, "る"}, {78, "の"}})};
    const QByteArray ownExport = writeMusicXml(own);
    // MuseScore's export: declaration and DOCTYPE put the root element far from the start.
    const QByteArray museScore = readAll(QStringLiteral(
        KELVITAN_TEST_SOURCE_DIR "/tests/interchange/corpus-musicxml/musescore-export.musicxml"));
    ASSERT_GT(museScore.indexOf("<score-partwise"), 64);
    // A part with neither a name nor a MIDI channel.
    const QByteArray nameless =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">"
        "<part-list><score-part id=\"P1\"><part-name></part-name></score-part></part-list>"
        "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>"
        "<note><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration>"
        "<type>whole</type></note></measure></part></score-partwise>";
    using Item = QAction* (ImportCommands::*)() const;
    struct Case {
        const char* file;
        QByteArray bytes;
        Item item; // chosen through this menu item; none: given at start-up or dropped
        int onpusu;
        QString title;
        QString status;
    };
    const std::vector<Case> cases = {
        {"song.mid", songFile(), nullptr, 4, "かえるのうた",
         "「song.mid」を読み込みました（Melody、4音符）。1オクターブ上げました。伴奏: 2トラック。"},
        {"song.kar", songFile(), nullptr, 4, "かえるのうた",
         "「song.kar」を読み込みました（Melody、4音符）。1オクターブ上げました。伴奏: 2トラック。"},
        {"named.mid", kScoreFile, nullptr, 2, "ふるい",
         "before"}, // a score file, whatever its name
        {"song.txt", museScore, nullptr, 15, "ふるさと",
         "「song.txt」を読み込みました（歌、15音符）。"},
        {"song.txt", ownExport, nullptr, 4, "かえるのうた",
         "「song.txt」を読み込みました（Melody、4音符）。"},
        {"song", ownExport, &ImportCommands::xmlimport, 4, "かえるのうた",
         "「song」を読み込みました（Melody、4音符）。"},
        {"song.txt", museScore, &ImportCommands::xmlimport, 15, "ふるさと",
         "「song.txt」を読み込みました（歌、15音符）。"},
        {"song.mid", ownExport, &ImportCommands::midiimport, 4, "かえるのうた",
         "「song.mid」を読み込みました（Melody、4音符）。"},
        {"kaeru.musicxml", songFile(), &ImportCommands::xmlimport, 4, "かえるのうた",
         "「kaeru.musicxml」を読み込みました（Melody、4音符）。1オクターブ上げました。"
         "伴奏: 2トラック。"},
        {"nameless.musicxml", nameless, nullptr, 1, "nameless",
         "「nameless.musicxml」を読み込みました（1音符）。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.item ? " chosen" : " given"));
        ImportFixture f;
        f.start();
        f.window->showStatus("before");
        writeFile(f.path(c.file), c.bytes);
        f.onDialog([](TrackDialog& d) { d.accept(); });
        if (c.item) {
            f.chooser.paths.push_back(f.path(c.file));
            (f.imports().*c.item)()->trigger();
        } else {
            f.window->openFile(f.path(c.file));
        }
        EXPECT_TRUE(f.prompter.reports.isEmpty()) << f.prompter.reports.join('\n').toStdString();
        EXPECT_EQ(f.window->score().onpusu, c.onpusu);
        EXPECT_EQ(f.window->nametext()->text(), c.title);
        EXPECT_EQ(f.status(), c.status);
    }
}

TEST(MidiImport, MoreThanAThousandNotesKeepTheFirstThousand) {
    ImportFixture f;
    f.start();
    MelodySource s;
    std::vector<std::pair<int, QString>> notes(1200, {72, {}});
    s.tracks = {track("Melody", 0, 0, notes, 240)};
    writeFile(f.path("long.mid"), writeSmf(s));
    f.window->openFile(f.path("long.mid"));
    EXPECT_EQ(f.prompter.reports, QStringList{"音符数が１０００をこえました。"});
    EXPECT_EQ(f.window->score().onpusu, 1000);
    EXPECT_TRUE(f.status().endsWith("１０００音符で切りました。"));
}

// Both exports choose where to write with a save chooser that suggests the score's own
// name (else its title) with the format's extension.
TEST(Export, AskWithASaveChooserThatSuggestsTheScoresName) {
    ImportFixture f;
    f.start();
    struct Case {
        const char* what;
        QAction* (ImportCommands::*item)() const;
        std::function<void()> before;
        QString suggested;
    } cases[] = {
        {"MIDI, nothing opened: the title", &ImportCommands::midiexport,
         [&] { f.window->nametext()->setText("ふる/い"); }, "ふる_い.mid"},
        {"MusicXML, title of dots", &ImportCommands::xmlexport,
         [&] { f.window->nametext()->setText(".."); }, "Kelvitan.musicxml"},
        {"MIDI, an opened score: its name beside it", &ImportCommands::midiexport,
         [&] { f.openScoreFile(); }, f.path("old.mid")},
        {"MusicXML, an opened score", &ImportCommands::xmlexport, [] {}, f.path("old.musicxml")},
        {"MusicXML, an imported song: the song's name", &ImportCommands::xmlexport,
         [&] {
             writeFile(f.path("kaeru.mid"), songFile());
             f.onDialog([](TrackDialog& d) { d.accept(); });
             f.window->openFile(f.path("kaeru.mid"));
         },
         f.path("kaeru.musicxml")},
    };
    for (const Case& c : cases) {
        c.before();
        f.chooser.calls.clear();
        (f.imports().*c.item)()->trigger(); // cancelled: nothing is written
        ASSERT_EQ(f.chooser.calls.size(), 1u) << c.what;
        EXPECT_TRUE(f.chooser.calls[0].save) << c.what;
        EXPECT_EQ(f.chooser.calls[0].initialName, c.suggested) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(f.path("old.mid")));
}

TEST(MidiExport, WritesTheScoreAndAsksBeforeReplacing) {
    ImportFixture f;
    f.start();
    f.openScoreFile();
    f.window->menus().piano->trigger();

    f.chooser.paths.push_back(f.path("out"));
    f.imports().midiexport()->trigger();
    ASSERT_EQ(f.chooser.calls.size(), 2u);
    EXPECT_EQ(f.chooser.calls[1].title, "MIDIファイル名保存先");
    EXPECT_TRUE(f.prompter.questions.isEmpty());
    EXPECT_EQ(f.status(), "「out.mid」に書き出しました。");
    const MelodyRead back = readSmf(readAll(f.path("out.mid")));
    ASSERT_TRUE(back.ok) << back.error.toStdString();
    EXPECT_EQ(back.source.title, "ふるい");
    EXPECT_EQ(back.source.keyFifths, -1);
    ASSERT_TRUE(back.source.tempoBpm);
    EXPECT_DOUBLE_EQ(*back.source.tempoBpm, 80.0); // a whole note of 3000 ms
    ASSERT_EQ(back.source.tracks.size(), 1u);
    const MelodyTrack& t = back.source.tracks[0];
    EXPECT_EQ(t.program, 0);
    ASSERT_EQ(t.notes.size(), 2u);
    EXPECT_EQ(t.notes[1].onset, 480);
    EXPECT_EQ(t.notes[1].length, 240);
    EXPECT_EQ(t.notes[1].pitch, 74);
    ASSERT_EQ(back.source.lyrics.size(), 2u);
    EXPECT_EQ(back.source.lyrics[1].text, "い");

    // An existing name is asked about; No leaves it as it was.
    const QByteArray before = readAll(f.path("out.mid"));
    f.window->nametext()->setText("あたらしい");
    f.prompter.answers = {false};
    f.chooser.paths.push_back(f.path("out.mid"));
    f.imports().midiexport()->trigger();
    EXPECT_EQ(f.prompter.questions, QStringList{"すでにファイルが存在します。上書きしますか？"});
    EXPECT_EQ(readAll(f.path("out.mid")), before);

    f.prompter.answers = {true};
    f.chooser.paths.push_back(f.path("out.mid"));
    f.imports().midiexport()->trigger();
    EXPECT_EQ(readSmf(readAll(f.path("out.mid"))).source.title, "あたらしい");
}

TEST(MusicXmlImport, TheItemsFollowTheMidiOnesAndAnExportComesBackAsTheSameScore) {
    ImportFixture f;
    f.start();
    const auto items = f.window->menus().file->actions();
    ASSERT_GE(items.size(), 10);
    EXPECT_EQ(items[8]->text(), "MusicXMLファイルを読み込む…");
    EXPECT_EQ(items[9]->text(), "MusicXMLファイルに書き出す…");

    // Every kind of record the editor makes: lengths with and without a dot, a rest and a
    // note across bar lines, a sharp the signature does not imply, words.
    writeFile(f.path("song.txt"), QStringEncoder("windows-31j")
                                      .encode(QStringLiteral("kelvitan\r\nS12400うた\r\n"
                                                             "E02  か\r\nT041 え\r\n 04  \r\n"
                                                             "R08 1る\r\nP16  \r\nW16  の\r\n"
                                                             "101  う\r\nenddata\r\n")));
    f.chooser.paths.push_back(f.path("song.txt"));
    f.window->menus().fileopen->trigger();
    ASSERT_EQ(f.window->score().onpusu, 7);
    const Score before = f.window->score();

    f.chooser.paths.push_back(f.path("out"));
    f.imports().xmlexport()->trigger();
    EXPECT_EQ(f.chooser.calls.back().title, "MusicXMLファイル名保存先");
    EXPECT_EQ(f.status(), "「out.musicxml」に書き出しました。");
    EXPECT_TRUE(readAll(f.path("out.musicxml")).contains("<score-partwise"));

    f.window->nametext()->setText("べつ");
    f.chooser.paths.push_back(f.path("out.musicxml"));
    f.imports().xmlimport()->trigger();
    EXPECT_EQ(f.chooser.calls.back().title, "MusicXMLファイル名選択");
    EXPECT_TRUE(f.prompter.reports.isEmpty()) << f.prompter.reports.join('\n').toStdString();
    auto records = [](const Score& s) {
        QStringList out;
        for (int i = 1; i <= s.onpusu; ++i) {
            const FumenData& r = s.fumen.at(i);
            // An empty lyric reads from a file as one blank; both show nothing.
            out << r.onpu() + r.longcode() + r.futen() + r.updown() + r.song().trimmed();
        }
        return out;
    };
    EXPECT_EQ(records(f.window->score()), records(before));
    EXPECT_EQ(f.window->nametext()->text(), "うた");
    EXPECT_EQ(f.window->editor().buffer().txtfumenupdown, "S1");
    EXPECT_EQ(f.window->model().hscmohanlong()->value(), 2400);
    EXPECT_EQ(f.window->files().filepath(), f.path("out.txt"));
}

TEST(MusicXmlImport, ABrokenFileKeepsThePreviousScoreWithMusicXmlsMessage) {
    // Cut short after the root, or not telling its kind at all: chosen with this item or
    // given from outside under MusicXML's name, either is read as MusicXML.
    for (const bool fromOutside : {false, true})
        for (const QByteArray& bytes :
             {QByteArray("<?xml version=\"1.0\"?><score-partwise><part"), QByteArray("hello\n")}) {
            SCOPED_TRACE(bytes.toStdString() + (fromOutside ? " given from outside" : " chosen"));
            ImportFixture f;
            f.start();
            f.openScoreFile();
            writeFile(f.path("broken.musicxml"), bytes);
            if (fromOutside) {
                f.window->openFile(f.path("broken.musicxml"));
            } else {
                f.chooser.paths.push_back(f.path("broken.musicxml"));
                f.imports().xmlimport()->trigger();
            }
            ASSERT_EQ(f.prompter.reports.size(), 1);
            EXPECT_TRUE(f.prompter.reports[0].startsWith("MusicXMLファイルとして読めません。"));
            EXPECT_EQ(f.window->score().onpusu, 2);
            EXPECT_EQ(f.window->nametext()->text(), "ふるい");
        }
}
