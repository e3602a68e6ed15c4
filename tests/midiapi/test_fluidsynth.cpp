#include "midiapi/fluidsynthoutput.h"
#include "midiapi/soundfontbuilder.h"
#include "perform/metronome.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kelvitan {
namespace {

constexpr int kRate = 48000;
constexpr std::uint32_t kOrgan = 0x14C0;
constexpr std::uint32_t kPiano = 0x00C0;
constexpr std::uint32_t kGuitar = 0x18C0;
constexpr std::uint32_t kNoteOn72 = 0x794890;
constexpr std::uint32_t kNoteOff72 = 0x004890;
constexpr std::uint32_t kAllSoundOff = 0x78B0;

double rms(const std::vector<float>& samples) {
    if (samples.empty())
        return 0.0;
    double sum = 0.0;
    for (float s : samples)
        sum += double(s) * s;
    return std::sqrt(sum / double(samples.size()));
}

// Level of what one sound has that the other lacks.
double rmsOfDifference(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> d(std::max(a.size(), b.size()));
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = (i < a.size() ? a[i] : 0.f) - (i < b.size() ? b[i] : 0.f);
    return rms(d);
}

int framesOf(int ms) {
    return kRate / 1000 * ms;
}

// Writes a SoundFont made record by record, replacing the file as a whole.
bool writeSoundFont(const QString& path, const testing::SoundFontBuilder& font) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const std::string bytes = font.write();
    f.write(bytes.data(), qint64(bytes.size()));
    return f.commit();
}

// An organ (program 20) and a piano (program 0), a sample each.
testing::SoundFontBuilder organAndPiano() {
    testing::SoundFontBuilder font;
    font.samples = {{"reed", 1, 0}, {"piano", 1, 0}};
    font.instruments = {{"Reed", {testing::sampleZone(0)}}, {"Grand", {testing::sampleZone(1)}}};
    font.presets = {{"Organ", 0, 20, {testing::instrumentZone(0)}},
                    {"Piano", 0, 0, {testing::instrumentZone(1)}}};
    return font;
}

// The synth as the program uses it, rendering into memory instead of a driver.
class OfflineSynth : public ::testing::Test {
  protected:
    void SetUp() override {
        const OpenResult r = synth.open();
        ASSERT_TRUE(r.ok) << r.error.toStdString();
    }
    // Level over a stretch of time from now.
    double level(int ms) { return rms(synth.render(framesOf(ms))); }

    FluidSynthOutput synth{SynthOptions{{}, false, kRate}};
};

TEST_F(OfflineSynth, NoteOnSoundsAndAllSoundOffSilencesItAtOnce) {
    synth.send(kOrgan);
    EXPECT_LT(level(50), 1e-6) << "silent before any note";
    synth.send(kNoteOn72);
    const std::vector<float> sound = synth.render(framesOf(300));
    ASSERT_EQ(sound.size(), std::size_t(framesOf(300)) * 2);
    EXPECT_GT(rms(sound), 1e-3);

    // The same note held on, for comparison with the one cut off.
    FluidSynthOutput held{SynthOptions{{}, false, kRate}};
    ASSERT_TRUE(held.open().ok);
    held.send(kOrgan);
    held.send(kNoteOn72);
    held.render(framesOf(300));

    // Voices stop at once; what remains is the reverb's tail, which dies out.
    synth.send(kAllSoundOff);
    synth.render(framesOf(100));
    held.render(framesOf(100));
    EXPECT_LT(level(100), rms(held.render(framesOf(100))) / 8);
    synth.render(framesOf(600));
    held.render(framesOf(600));
    const double still = rms(held.render(framesOf(100)));
    EXPECT_GT(still, 1e-4);
    EXPECT_LT(level(100), still / 100);
}

TEST_F(OfflineSynth, VelocityZeroEndsTheNote) {
    FluidSynthOutput held{SynthOptions{{}, false, kRate}};
    ASSERT_TRUE(held.open().ok);
    for (FluidSynthOutput* s : {&synth, &held}) {
        s->send(kPiano);
        s->send(kNoteOn72);
        s->render(framesOf(200));
    }
    synth.send(kNoteOff72);
    synth.render(framesOf(900));
    held.render(framesOf(900));
    const double released = level(100);
    const double still = rms(held.render(framesOf(100)));
    EXPECT_GT(still, 1e-4);
    EXPECT_LT(released, still / 20);
}

// Rendering is deterministic, so two programs that render alike would mean the
// program change was lost.
TEST(FluidSynthPrograms, EachInstrumentSoundsAndSoundsItsOwnWay) {
    auto renderNote = [](std::uint32_t program) {
        FluidSynthOutput s{SynthOptions{{}, false, kRate}};
        EXPECT_TRUE(s.open().ok);
        s.send(program);
        s.send(kNoteOn72);
        return s.render(framesOf(300));
    };
    const std::vector<float> organ = renderNote(kOrgan);
    const std::vector<float> piano = renderNote(kPiano);
    const std::vector<float> guitar = renderNote(kGuitar);
    const std::vector<float> pianoAgain = renderNote(kPiano);
    for (const auto* sound : {&organ, &piano, &guitar})
        EXPECT_GT(rms(*sound), 1e-3);
    ASSERT_EQ(piano, pianoAgain);
    auto differ = [](const std::vector<float>& a, const std::vector<float>& b) {
        std::vector<float> d(a.size());
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            d[i] = a[i] - b[i];
        return rms(d);
    };
    EXPECT_GT(differ(piano, guitar), 1e-3);
    EXPECT_GT(differ(piano, organ), 1e-3);
    EXPECT_GT(differ(organ, guitar), 1e-3);
}

// The metronome clicks on channel 10, which General MIDI gives the drum kit;
// the synth gives that channel no preset of its own at open.
TEST(FluidSynthDrums, TheMetronomeClickSoundsOnTheDrumKit) {
    auto renderFresh = [](std::uint32_t message) {
        FluidSynthOutput s{SynthOptions{{}, false, kRate}};
        EXPECT_TRUE(s.open().ok);
        s.send(message);
        return s.render(framesOf(150));
    };
    const std::vector<float> accent = renderFresh(Metronome::clickOn(Metronome::kAccentVelocity));
    const std::vector<float> beat = renderFresh(Metronome::clickOn(Metronome::kBeatVelocity));
    EXPECT_GT(rms(accent), 1e-2);
    EXPECT_GT(rms(beat), 1e-3);
    EXPECT_GT(rms(accent), rms(beat) * 1.5) << "the accent stands out";

    // Not channel 1's piano playing the same key.
    const std::uint32_t onChannel1 = Metronome::clickOn(Metronome::kAccentVelocity) & ~0x0Fu;
    EXPECT_GT(rmsOfDifference(accent, renderFresh(onChannel1)), 1e-2);
}

// Whatever channel 10 has been sent, channel 1 renders each program exactly as
// on a synth that never used the drums, and the click sounds on top of it.
TEST(FluidSynthDrums, ChannelOneIsUntouchedByTheDrumChannel) {
    for (std::uint32_t program : {kOrgan, kPiano, kGuitar}) {
        FluidSynthOutput plain{SynthOptions{{}, false, kRate}};
        FluidSynthOutput clicked{SynthOptions{{}, false, kRate}};
        ASSERT_TRUE(plain.open().ok);
        ASSERT_TRUE(clicked.open().ok);
        clicked.send(Metronome::clickOff); // silent, yet the drum channel's first message
        for (FluidSynthOutput* s : {&plain, &clicked}) {
            s->send(program);
            s->send(kNoteOn72);
        }
        const std::vector<float> melody = plain.render(framesOf(300));
        EXPECT_GT(rms(melody), 1e-3) << program;
        EXPECT_TRUE(clicked.render(framesOf(300)) == melody) << program;

        clicked.send(Metronome::clickOn(Metronome::kAccentVelocity));
        const std::vector<float> with = clicked.render(framesOf(100));
        EXPECT_GT(rmsOfDifference(with, plain.render(framesOf(100))), 1e-2) << program;
    }
}

// Each program is read from the SoundFont when first chosen. Every program on
// channel 1, the drum kits, and the substitutes FluidSynth picks for what the
// file lacks (a bank without the program, a drum kit it does not have) sound
// sample for sample as from the file read whole: on the SoundFont found (on
// Debian a compressed SF3) and on FluidR3_GM's SF2 where it is installed.
TEST(FluidSynthPrograms, EachProgramReadWhenChosenSoundsAsFromTheWholeFile) {
    QStringList soundfonts{findSoundFont({})};
    const QString fluidR3 = QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (QFileInfo(fluidR3).isFile() &&
        QFileInfo(soundfonts.first()).canonicalFilePath() != QFileInfo(fluidR3).canonicalFilePath())
        soundfonts << fluidR3;
    for (const QString& soundfont : soundfonts) {
        SCOPED_TRACE(soundfont.toStdString());
        SynthOptions wholeOptions{soundfont, false, kRate};
        wholeOptions.wholeSoundFont = true;
        wholeOptions.firstProgram = 20;
        SynthOptions cutOptions = wholeOptions;
        cutOptions.wholeSoundFont = false;
        FluidSynthOutput whole(wholeOptions);
        FluidSynthOutput cut(cutOptions);
        ASSERT_TRUE(whole.open().ok);
        ASSERT_TRUE(cut.open().ok);
        EXPECT_FALSE(whole.readsProgramsAsChosen());
        ASSERT_TRUE(cut.readsProgramsAsChosen());
        auto play = [&](const std::vector<std::uint32_t>& messages, const std::string& what) {
            std::vector<float> sounds[2];
            FluidSynthOutput* synths[2] = {&whole, &cut};
            for (int i = 0; i < 2; ++i) {
                for (std::uint32_t m : messages)
                    synths[i]->send(m);
                sounds[i] = synths[i]->render(framesOf(80));
                synths[i]->send(kAllSoundOff);
                synths[i]->send(kAllSoundOff | 0x09);
                synths[i]->render(framesOf(5));
            }
            EXPECT_GT(rms(sounds[0]), 0.0) << what;
            EXPECT_TRUE(sounds[0] == sounds[1]) << what;
        };
        play({kNoteOn72}, "the program opened with");
        for (std::uint32_t program = 0; program < 128; ++program)
            play({0xC0 | program << 8, kNoteOn72}, "program " + std::to_string(program));
        for (std::uint32_t kit : {0u, 8u, 16u, 25u, 40u, 3u /* none: the standard kit */})
            play({0xC9 | kit << 8, 0x642499, 0x642699}, "drum kit " + std::to_string(kit));
        // Bank 5 has no presets: FluidSynth falls back on bank 0's program.
        play({0x0500B0, 0x21C0, kNoteOn72}, "bank 5, program 33");
        play({0x0000B0, 0x21C0, kNoteOn72}, "bank 0 again");
        play({Metronome::clickOn(Metronome::kAccentVelocity)}, "the metronome");
        EXPECT_TRUE(cut.readsProgramsAsChosen()) << "no program fell back on reading it whole";
    }
}

// A SoundFont the cut cannot take, or without the program the synth starts
// with, is read whole as before, and plays; so is one whose later program
// will not cut, from the moment it is chosen.
TEST(FluidSynthPrograms, ASoundFontThatWillNotCutIsReadWhole) {
    using namespace kelvitan::testing;
    SoundFontBuilder organ;
    organ.samples = {{"reedL", 4, 1}, {"reedR", 2, 0}, {"piano", 1, 0}};
    organ.instruments = {{"Reed", {sampleZone(0), sampleZone(1)}}, {"Grand", {sampleZone(2)}}};
    organ.presets = {{"Organ", 0, 20, {instrumentZone(0)}}, {"Piano", 0, 0, {instrumentZone(1)}}};
    SoundFontBuilder badLink = organ;
    badLink.samples[0].link = 9;
    SoundFontBuilder noOrgan = organ;
    noOrgan.presets.erase(noOrgan.presets.begin());
    SoundFontBuilder badPiano = organ;
    badPiano.samples[2] = {"piano", 4, 9};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* what;
        const SoundFontBuilder& font;
        std::uint32_t program;
        bool cutsAtOpen;
        bool cutsAfter;
    } cases[] = {{"a SoundFont that cuts", organ, kPiano, true, true},
                 {"a stereo link outside the samples", badLink, kOrgan, false, false},
                 {"no preset of the first program", noOrgan, kPiano, false, false},
                 {"a later program that will not cut", badPiano, kPiano, true, false}};
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.what) + QStringLiteral(".sf2"));
        ASSERT_TRUE(writeSoundFont(path, c.font));
        SynthOptions options{path, false, kRate};
        options.firstProgram = 20;
        FluidSynthOutput s(options);
        const OpenResult r = s.open();
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error.toStdString();
        EXPECT_EQ(s.readsProgramsAsChosen(), c.cutsAtOpen) << c.what;
        s.send(c.program);
        EXPECT_EQ(s.readsProgramsAsChosen(), c.cutsAfter) << c.what;
        s.send(kNoteOn72);
        EXPECT_GT(rms(s.render(framesOf(100))), 1e-3) << c.what;
    }
}

// A program the file lacks in every bank gets FluidSynth's substitute, bank 0's
// program 0, as from the whole file: on a channel that never had a bank select
// too, and before program 0 was ever chosen.
TEST(FluidSynthPrograms, AProgramTheFileLacksGetsTheSameSubstitute) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("font.sf2"));
    ASSERT_TRUE(writeSoundFont(path, organAndPiano()));
    std::vector<float> sounds[2];
    for (const bool whole : {true, false}) {
        SynthOptions options{path, false, kRate};
        options.firstProgram = 20;
        options.wholeSoundFont = whole;
        FluidSynthOutput s(options);
        ASSERT_TRUE(s.open().ok);
        EXPECT_EQ(s.readsProgramsAsChosen(), !whole);
        s.send(0x07C1); // channel 2, program 7 (from 0): in no bank
        s.send(0x7948 << 8 | 0x91);
        sounds[whole ? 0 : 1] = s.render(framesOf(100));
    }
    EXPECT_GT(rms(sounds[0]), 1e-3) << "the piano stands in";
    EXPECT_TRUE(sounds[0] == sounds[1]);
}

// A SoundFont rewritten while the program runs is not cut from what was read
// of the old one: the next program chosen reads the new file whole.
TEST(FluidSynthPrograms, ASoundFontRewrittenSinceOpenIsReadWholeWhenNextChosen) {
    testing::SoundFontBuilder font = organAndPiano();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("font.sf2"));
    ASSERT_TRUE(writeSoundFont(path, font));
    SynthOptions options{path, false, kRate};
    options.firstProgram = 20;
    FluidSynthOutput s(options);
    ASSERT_TRUE(s.open().ok);
    ASSERT_TRUE(s.readsProgramsAsChosen());
    std::swap(font.presets[0].zones, font.presets[1].zones); // the same size, other presets
    ASSERT_TRUE(writeSoundFont(path, font));
    s.send(kPiano);
    EXPECT_FALSE(s.readsProgramsAsChosen());
    s.send(kNoteOn72);
    EXPECT_GT(rms(s.render(framesOf(100))), 1e-3);
}

// An organ's tone holds while the key is down; a piano's dies away.
TEST_F(OfflineSynth, TheOrganHoldsItsToneWhileTheKeyIsDown) {
    synth.send(kOrgan);
    synth.send(0x794390); // G4
    synth.render(framesOf(200));
    const double early = level(200);
    synth.render(framesOf(1400));
    const double late = level(200);
    EXPECT_GT(early, 1e-2);
    EXPECT_GT(late, early / 2) << "early " << early << ", after 1.8 s " << late;
}

TEST_F(OfflineSynth, ResetSilencesAndOpeningTwiceKeepsTheSynth) {
    EXPECT_TRUE(synth.open().ok);
    EXPECT_TRUE(synth.driverName().isEmpty());
    synth.send(kNoteOn72);
    synth.render(framesOf(200));
    synth.reset();
    synth.render(framesOf(900));
    EXPECT_LT(level(100), 1e-4);
    // Still playable after a reset.
    synth.send(kNoteOn72);
    EXPECT_GT(level(200), 1e-3);
}

// While nothing sounds, the output writes zeros instead of rendering; a note
// after a long silence, or after another note's tail has died, sounds from its
// first block exactly as on a synth that renders all the time.
TEST(FluidSynthRest, ANoteAfterSilenceSoundsFromItsFirstBlock) {
    constexpr int kBlock = 128; // a PulseAudio request at the smallest buffer
    for (const bool notePlayedBefore : {false, true}) {
        SynthOptions restOptions{{}, false, kRate};
        restOptions.restWhenSilent = true;
        FluidSynthOutput resting(restOptions);
        FluidSynthOutput always{SynthOptions{{}, false, kRate}};
        ASSERT_TRUE(resting.open().ok);
        ASSERT_TRUE(always.open().ok);
        for (FluidSynthOutput* s : {&resting, &always}) {
            s->send(kOrgan);
            if (notePlayedBefore) {
                s->send(kNoteOn72);
                s->render(framesOf(200));
                s->send(kNoteOff72);
            }
        }
        // Long enough for the release and the reverb's tail to die.
        for (int i = 0; i < 30; ++i) {
            resting.render(framesOf(100));
            always.render(framesOf(100));
        }
        EXPECT_TRUE(resting.resting()) << notePlayedBefore;
        EXPECT_FALSE(always.resting());
        const std::vector<float> zeros = resting.render(kBlock);
        EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](float v) { return v == 0.f; }));
        always.render(kBlock);

        resting.send(kNoteOn72);
        always.send(kNoteOn72);
        EXPECT_FALSE(resting.resting()) << "a message wakes the synth at once";
        const std::vector<float> first = resting.render(kBlock);
        const std::vector<float> today = always.render(kBlock);
        EXPECT_GT(rms(today), 1e-5) << notePlayedBefore; // the attack's first moments
        EXPECT_LT(rmsOfDifference(first, today), rms(today) / 100) << notePlayedBefore;
        // Held on, the note goes on sounding: the synth does not rest under it.
        for (int i = 0; i < 10; ++i)
            resting.render(framesOf(100));
        EXPECT_FALSE(resting.resting());
        EXPECT_GT(rms(resting.render(framesOf(100))), 1e-3);
    }
}

// The reverb's tail is heard out before the synth rests: right after the
// release the output is the same as a synth that never rests.
TEST(FluidSynthRest, TheTailAfterAReleaseSoundsInFull) {
    SynthOptions restOptions{{}, false, kRate};
    restOptions.restWhenSilent = true;
    FluidSynthOutput resting(restOptions);
    FluidSynthOutput always{SynthOptions{{}, false, kRate}};
    ASSERT_TRUE(resting.open().ok);
    ASSERT_TRUE(always.open().ok);
    for (FluidSynthOutput* s : {&resting, &always}) {
        s->send(kPiano);
        s->send(kNoteOn72);
        s->render(framesOf(300));
        s->send(kNoteOff72);
    }
    const std::vector<float> tail = always.render(framesOf(600));
    EXPECT_GT(rms(tail), 1e-4);
    EXPECT_EQ(resting.render(framesOf(600)), tail);
}

TEST(FluidSynthLifecycle, CallsBeforeOpenAndAfterCloseDoNothing) {
    FluidSynthOutput s{SynthOptions{{}, false, kRate}};
    s.send(kNoteOn72);
    s.reset();
    s.close();
    EXPECT_TRUE(s.render(framesOf(10)).empty());
    ASSERT_TRUE(s.open().ok);
    EXPECT_TRUE(s.render(0).empty());
    EXPECT_TRUE(s.render(-5).empty());
    s.close();
    s.send(kNoteOn72);
    s.reset();
    s.close();
    EXPECT_TRUE(s.render(framesOf(10)).empty());
    // Open again after close: a fresh synth.
    ASSERT_TRUE(s.open().ok);
    s.send(kNoteOn72);
    EXPECT_GT(rms(s.render(framesOf(200))), 1e-3);
}

TEST(FluidSynthSoundFont, FoundWithoutConfigurationAndAGivenFileWins) {
    const QString found = findSoundFont({});
    ASSERT_FALSE(found.isEmpty()) << "a General MIDI SoundFont belongs to the set-up";
    EXPECT_TRUE(QFileInfo(found).isFile());
    EXPECT_TRUE(found.endsWith(QLatin1String(".sf2")) || found.endsWith(QLatin1String(".sf3")));
    EXPECT_EQ(findSoundFont(found), QFileInfo(found).absoluteFilePath());
    FluidSynthOutput s{SynthOptions{{}, false, kRate}};
    EXPECT_EQ(s.deviceCount(), 1);
    ASSERT_TRUE(s.open().ok);
    EXPECT_EQ(s.soundfontPath(), found);
}

// Looked for on the worker when prepared ahead: the same answer either way.
TEST(FluidSynthSoundFont, MissingFileMeansNoDevice) {
    const QString missing = QStringLiteral("/nonexistent/kelvitan/none.sf2");
    EXPECT_TRUE(findSoundFont(missing).isEmpty()) << "a named file is never swapped for another";
    for (const bool ahead : {false, true}) {
        FluidSynthOutput s{SynthOptions{missing, false, kRate}};
        if (ahead)
            s.prepare();
        EXPECT_EQ(s.deviceCount(), 0) << ahead;
        const OpenResult r = s.open();
        EXPECT_FALSE(r.ok) << ahead;
        EXPECT_TRUE(r.error.contains(missing)) << r.error.toStdString();
        EXPECT_FALSE(s.preparing()) << ahead;
        s.send(kNoteOn72);
        EXPECT_TRUE(s.render(framesOf(10)).empty()) << ahead;
    }
}

TEST(FluidSynthSoundFont, FileThatIsNoSoundFontFailsToOpenWithItsName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("broken.sf2"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF\x10\0\0\0sfbkLIST this is not a SoundFont");
    }
    FluidSynthOutput s{SynthOptions{path, false, kRate}};
    EXPECT_EQ(s.deviceCount(), 1);
    const OpenResult r = s.open();
    ASSERT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(path)) << r.error.toStdString();
    EXPECT_GT(r.error.split(u'\n').size(), 1) << "FluidSynth's reason follows the first line";
    s.send(kNoteOn72);
    s.reset();
    EXPECT_TRUE(s.render(framesOf(10)).empty());
}

// With no sound server and no sound card reachable every driver fails, and the
// text names each one. Where a real card answers, the ALSA driver opens instead.
TEST(FluidSynthAudio, DriverFailureNamesEveryDriverTried) {
    const QByteArray oldPulse = qgetenv("PULSE_SERVER");
    const QByteArray oldJack = qgetenv("JACK_NO_START_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kelvitan-test/native");
    qputenv("JACK_NO_START_SERVER", "1");
    FluidSynthOutput s{SynthOptions{{}, true, kRate}};
    const OpenResult r = s.open();
    if (r.ok) {
        EXPECT_EQ(s.driverName(), QStringLiteral("alsa"));
        EXPECT_GT(s.bufferLatencyMs(), 0.0);
        EXPECT_TRUE(s.render(framesOf(10)).empty()) << "the driver renders, not the caller";
    } else {
        for (const char* driver : {"pulseaudio", "jack", "alsa"})
            EXPECT_TRUE(r.error.contains(QLatin1String(driver))) << r.error.toStdString();
        EXPECT_TRUE(s.driverName().isEmpty());
        s.send(kNoteOn72);
    }
    s.close();
    oldPulse.isNull() ? qunsetenv("PULSE_SERVER") : qputenv("PULSE_SERVER", oldPulse);
    oldJack.isNull() ? qunsetenv("JACK_NO_START_SERVER") : qputenv("JACK_NO_START_SERVER", oldJack);
}

} // namespace
TEST(FluidSynthLifecycle, ASynthPreparedAheadSoundsWithItsFirstProgram) {
    for (int program : {0, 20, 24}) {
        SynthOptions options{{}, false, kRate};
        options.firstProgram = program;
        FluidSynthOutput ahead(options);
        ahead.prepare();
        EXPECT_EQ(ahead.deviceCount(), 1);
        ahead.send(kNoteOn72); // not open yet: kept for the synth
        EXPECT_TRUE(ahead.render(framesOf(10)).empty());
        ASSERT_TRUE(ahead.open().ok);
        const std::vector<float> a = ahead.render(framesOf(300));

        // The same as a synth opened plainly and switched to that program.
        FluidSynthOutput plain(SynthOptions{{}, false, kRate});
        ASSERT_TRUE(plain.open().ok);
        plain.send(0xC0u | (static_cast<std::uint32_t>(program) << 8));
        plain.send(kNoteOn72);
        const std::vector<float> b = plain.render(framesOf(300));
        EXPECT_GT(rms(a), 1e-3) << program;
        EXPECT_NEAR(rms(a), rms(b), rms(b) * 0.05) << program;
    }
}

TEST(FluidSynthLifecycle, WhatWaitedForThePreparedSynthIsSilencedByAReset) {
    FluidSynthOutput ahead(SynthOptions{{}, false, kRate});
    bool told = false;
    ahead.prepare();
    ahead.whenPrepared([&told] { told = true; });
    ahead.send(kNoteOn72);
    ahead.reset();
    ASSERT_TRUE(ahead.open().ok);
    EXPECT_TRUE(told); // the worker said so before its synth could be taken
    EXPECT_FALSE(ahead.preparing());
    EXPECT_LT(rms(ahead.render(framesOf(100))), 1e-6);
}

} // namespace kelvitan
