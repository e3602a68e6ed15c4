#include "fluidsynthoutput.h"

#include "fluidlibrary.h"
#include "fluidlog.h"
#include "presetloader.h"
#include "pulsestream.h"
#include "quietrender.h"

#include <QDir>
#include <algorithm>
#include <bitset>
#include <cmath>
#include <future>
#include <jack/jack.h>
#include <mutex>
#include <utility>
#include <vector>

namespace kelvitan {

namespace {

// The buffer each driver asks for. A sound card through ALSA keeps up with
// three periods of 64 frames (4 ms at 48 kHz; two underrun on many devices).
// JACK runs at its server's period. PulseAudio gets a stream of the program's
// own (FluidSynth's driver there writes a period and then blocks, which adds
// up to a period to every key and wakes the processor for nothing).
struct Driver {
    const char* name;
    int periodSize;
    int periods;
};
constexpr Driver kJack{"jack", 64, 3};
constexpr Driver kAlsa{"alsa", 64, 3};

// A JACK server that already runs: its period and rate. libjack reports a
// missing server on stderr itself; here that is no error, so it stays quiet.
struct JackServer {
    bool running = false;
    int periodFrames = 0;
    double rate = 0.0;
};

void quiet(const char*) {}

JackServer probeJackServer() {
    JackServer server;
    void (*const oldError)(const char*) = jack_error_callback;
    void (*const oldInfo)(const char*) = jack_info_callback;
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    if (jack_client_t* probe = jack_client_open("kelvitan-probe", JackNoStartServer, &status)) {
        server.running = true;
        server.periodFrames = static_cast<int>(jack_get_buffer_size(probe));
        server.rate = jack_get_sample_rate(probe);
        jack_client_close(probe);
    }
    jack_set_error_function(oldError);
    jack_set_info_function(oldInfo);
    return server;
}

// Where the sound can go: a running JACK server comes first, else a connection
// to the PulseAudio (or PipeWire) server, whose rate the synth then takes.
struct Servers {
    JackServer jack;
    std::unique_ptr<PulseStream> stream;
    QString pulseWhy;
};

Servers probeServers() {
    Servers s;
    s.jack = probeJackServer();
    if (s.jack.running)
        return s;
    s.stream = std::make_unique<PulseStream>();
    const OpenResult connected = s.stream->connect("Kelvitan");
    if (!connected.ok) {
        s.pulseWhy = connected.error;
        s.stream.reset();
    }
    return s;
}

// Trying the JACK driver must use a running server, never start one of its own
// behind the user's back.
void noJackServerOfItsOwn() {
    if (qEnvironmentVariableIsEmpty("JACK_NO_START_SERVER"))
        qputenv("JACK_NO_START_SERVER", "1");
}

OpenResult noSoundFont(const QString& explicitPath) {
    if (!explicitPath.isEmpty())
        return {false, QStringLiteral("サウンドフォント \"%1\" がありません。")
                           .arg(QDir::toNativeSeparators(explicitPath))};
    return {false, QStringLiteral("サウンドフォントが見つかりません。")};
}

} // namespace

struct FluidSynthOutput::Impl {
    SynthOptions options;
    const FluidLibrary* fl = nullptr; // set once a synth is being made
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;
    QString soundfont;
    // The SoundFont read whole; while `presets` cuts it, each program's own.
    int sfid = FLUID_FAILED;
    std::unique_ptr<PresetLoader> presets;
    // Channel 10 has its drum kit once anything has been sent there.
    bool drumsSelected = false;
    // Channels that have had a bank select, so may ask for a bank the file lacks.
    std::bitset<16> bankSelected;
    QString driverName;
    int frames = 0;
    double latencyMs = 0.0;
    std::unique_ptr<PulseStream> pulse;
    std::unique_ptr<QuietRenderer> renderer;
    std::mutex listenerMutex;
    std::function<void()> listener;
    // The synth and its SoundFont, made ahead on a worker by prepare().
    std::future<OpenResult> prepared;
    std::shared_future<QString> preparedPath; // the SoundFont found, known before the synth
    std::mutex preparedMutex;
    bool preparedDone = false;
    std::function<void()> preparedListener;
    // Sent before open() took the prepared synth; only the sending thread touches it.
    std::vector<std::uint32_t> early;
    static constexpr std::size_t kEarlyLimit = 512;

    void finishedPreparing() {
        std::lock_guard lock(preparedMutex);
        preparedDone = true;
        if (preparedListener)
            std::exchange(preparedListener, {})();
    }

    OpenResult makeSynth(const QString& path);
    int fontFor(int program, bool melodicInBankZero = false);
    int readWhole(const QByteArray& localPath);
    OpenResult startDriver(const JackServer& jack, std::unique_ptr<PulseStream> stream,
                           const QString& pulseWhy);
    OpenResult openAll(const QString& path, Servers servers);
    void free() {
        if (pulse)
            pulse->close(); // its thread renders no more
        pulse.reset();
        renderer.reset();
        presets.reset();
        if (driver)
            fl->delete_fluid_audio_driver(driver);
        if (synth)
            fl->delete_fluid_synth(synth);
        if (settings)
            fl->delete_fluid_settings(settings);
        driver = nullptr;
        synth = nullptr;
        settings = nullptr;
        sfid = FLUID_FAILED;
        drumsSelected = false;
        bankSelected.reset();
        driverName.clear();
        frames = 0;
        latencyMs = 0.0;
    }
};

FluidSynthOutput::FluidSynthOutput(SynthOptions options) : d_(std::make_unique<Impl>()) {
    d_->options = std::move(options);
}

FluidSynthOutput::~FluidSynthOutput() {
    close();
}

void FluidSynthOutput::prepare() {
    if (d_->synth || d_->prepared.valid())
        return;
    // Everything goes to the worker, the look-up of the SoundFont too: it asks
    // FluidSynth for its default, which opens the library.
    Impl* d = d_.get();
    noJackServerOfItsOwn();
    std::promise<QString> found;
    d_->preparedPath = found.get_future().share();
    d_->prepared = std::async(std::launch::async, [d, found = std::move(found)]() mutable {
        // The servers answer while the library opens and the SoundFont is found.
        std::future<Servers> servers;
        if (d->options.audio)
            servers = std::async(std::launch::async, probeServers);
        const QString path = findSoundFont(d->options.soundfont);
        found.set_value(path);
        OpenResult result = path.isEmpty()
                                ? noSoundFont(d->options.soundfont)
                                : d->openAll(path, servers.valid() ? servers.get() : Servers{});
        d->finishedPreparing();
        return result;
    });
}

bool FluidSynthOutput::preparing() const {
    std::lock_guard lock(d_->preparedMutex);
    return d_->prepared.valid() && !d_->preparedDone;
}

void FluidSynthOutput::whenPrepared(std::function<void()> done) {
    std::unique_lock lock(d_->preparedMutex);
    if (d_->prepared.valid() && !d_->preparedDone) {
        d_->preparedListener = std::move(done);
        return;
    }
    d_->preparedListener = {};
    lock.unlock();
    if (done)
        done();
}

int FluidSynthOutput::deviceCount() {
    if (d_->prepared.valid())
        return d_->preparedPath.get().isEmpty() ? 0 : 1;
    return findSoundFont(d_->options.soundfont).isEmpty() ? 0 : 1;
}

OpenResult FluidSynthOutput::Impl::makeSynth(const QString& path) {
    fl = fluidLibrary();
    if (!fl)
        return {false, QStringLiteral("内蔵シンセサイザーを準備できませんでした。\n%1")
                           .arg(fluidLibraryError())};
    LogCaptureScope log;
    settings = fl->new_fluid_settings();
    if (!settings)
        return {false, QStringLiteral("内蔵シンセサイザーを準備できませんでした。")};
    fl->fluid_settings_setnum(settings, "synth.sample-rate", options.sampleRate);
    fl->fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    // FluidSynth's default gain suits many voices at once; one melody voice at
    // that level is too quiet beside other programs (about -32 dBFS).
    fl->fluid_settings_setnum(settings, "synth.gain", 1.0);
    // Unset in builds without these drivers; that is fine.
    fl->fluid_settings_setint(settings, "audio.jack.autoconnect", 1);
    fl->fluid_settings_setstr(settings, "audio.jack.id", "Kelvitan");

    synth = fl->new_fluid_synth(settings);
    if (!synth) {
        const QString why = log.take();
        free();
        return {false, QStringLiteral("内蔵シンセサイザーを準備できませんでした。\n%1").arg(why)};
    }
    const QByteArray localPath = QFile::encodeName(path);
    const int first = std::clamp(options.firstProgram, 0, 127);
    // Only the program channel 1 starts with is read now, and no channel but
    // that one gets a preset (with dynamic sample loading a preset's samples
    // are read when it is chosen). The other programs are read when first
    // chosen; channel 10's drum kit when first used (see send()).
    if (!options.wholeSoundFont)
        presets = PresetLoader::install(*fl, settings, synth, localPath);
    sfid = presets ? presets->load(first) : FLUID_FAILED;
    if (sfid == FLUID_FAILED || sfid == 0) {
        // The file cannot be cut, or has no such program: FluidSynth reads it
        // whole, as it always could, and has the last word on it.
        log.take();
        sfid = readWhole(localPath);
    }
    if (sfid == FLUID_FAILED) {
        const QString why = log.take();
        free();
        return {false, QStringLiteral("サウンドフォント \"%1\" を読み込めませんでした。\n%2")
                           .arg(QDir::toNativeSeparators(path),
                                why.isEmpty() ? QStringLiteral("(理由不明)") : why)};
    }
    soundfont = path;
    fl->fluid_synth_program_select(synth, 0, sfid, 0, first);

    return {true, {}};
}

int FluidSynthOutput::Impl::fontFor(int program, bool melodicInBankZero) {
    if (!presets)
        return sfid;
    if (presets->loadForProgramChange(program, melodicInBankZero))
        return presets->load(program);
    // A preset of this program would not cut: the rest is read whole, once.
    const int whole = readWhole(QFile::encodeName(soundfont));
    if (whole != FLUID_FAILED)
        sfid = whole;
    return sfid;
}

// From now on the file is read whole. FluidSynth's own loader may have done
// so already, when it took over a cut FluidSynth refused.
int FluidSynthOutput::Impl::readWhole(const QByteArray& localPath) {
    const int read = presets ? presets->wholeFont() : 0;
    presets.reset();
    return read != 0 ? read : fl->fluid_synth_sfload(synth, localPath.constData(), 0);
}

OpenResult FluidSynthOutput::Impl::startDriver(const JackServer& jack,
                                               std::unique_ptr<PulseStream> stream,
                                               const QString& pulseWhy) {
    LogCaptureScope log;
    QStringList tried;
    if (jack.running) {
        fl->fluid_settings_setstr(settings, "audio.driver", kJack.name);
        fl->fluid_settings_setint(settings, "audio.period-size", kJack.periodSize);
        fl->fluid_settings_setint(settings, "audio.periods", kJack.periods);
        driver = fl->new_fluid_audio_driver(settings, synth);
        const QString why = log.take();
        if (driver) {
            driverName = QString::fromLatin1(kJack.name);
            frames = jack.periodFrames;
            latencyMs = jack.rate > 0.0 ? 1000.0 * frames / jack.rate : 0.0;
            return {true, {}};
        }
        tried << QStringLiteral("jack: %1").arg(why.isEmpty() ? QStringLiteral("(理由不明)") : why);
    } else {
        tried << QStringLiteral("jack: JACKサーバーが動いていません");
    }

    QString pulseFailure = pulseWhy;
    if (stream) {
        renderer = std::make_unique<QuietRenderer>(*fl, synth, stream->serverRate());
        QuietRenderer* r = renderer.get();
        fluid_synth_t* s = synth;
        const FluidLibrary* f = fl;
        const int asked = std::clamp(options.pulseBufferFrames, SynthOptions::kMinPulseBuffer,
                                     SynthOptions::kMaxPulseBuffer);
        // Nobody heard the notes that sounded when the server went away end:
        // they end now, so nothing hangs on when it comes back.
        const OpenResult started = stream->start(
            [r](float* out, int n) {
                r->render(out, n);
                return r->quiet();
            },
            asked, options.pulseBufferFixed,
            [f, s, r] {
                f->fluid_synth_all_notes_off(s, -1);
                f->fluid_synth_all_sounds_off(s, -1);
                r->wake();
            });
        if (started.ok) {
            stream->setListener([this] {
                std::lock_guard lock(listenerMutex);
                if (listener)
                    listener();
            });
            pulse = std::move(stream);
            driverName = QStringLiteral("pulseaudio");
            const PulseState st = pulse->state();
            frames = st.tlengthFrames;
            latencyMs = st.rate > 0 ? 1000.0 * frames / st.rate : 0.0;
            return {true, {}};
        }
        renderer.reset();
        pulseFailure = started.error;
    }
    tried << QStringLiteral("pulseaudio: %1")
                 .arg(pulseFailure.isEmpty() ? QStringLiteral("(理由不明)") : pulseFailure);

    log.take();
    fl->fluid_settings_setstr(settings, "audio.driver", kAlsa.name);
    fl->fluid_settings_setint(settings, "audio.period-size", kAlsa.periodSize);
    fl->fluid_settings_setint(settings, "audio.periods", kAlsa.periods);
    driver = fl->new_fluid_audio_driver(settings, synth);
    const QString why = log.take();
    if (!driver) {
        tried << QStringLiteral("alsa: %1").arg(why.isEmpty() ? QStringLiteral("(理由不明)") : why);
        free();
        return {false, QStringLiteral("内蔵シンセサイザーの音声出力を開けませんでした。\n%1")
                           .arg(tried.join(u'\n'))};
    }
    driverName = QString::fromLatin1(kAlsa.name);
    int periodSize = 0;
    int periods = 0;
    double rate = 0.0;
    fl->fluid_settings_getint(settings, "audio.period-size", &periodSize);
    fl->fluid_settings_getint(settings, "audio.periods", &periods);
    fl->fluid_settings_getnum(settings, "synth.sample-rate", &rate);
    frames = periodSize * periods;
    if (rate > 0.0)
        latencyMs = 1000.0 * frames / rate;
    return {true, {}};
}

OpenResult FluidSynthOutput::Impl::openAll(const QString& path, Servers servers) {
    if (!options.audio) {
        const OpenResult made = makeSynth(path);
        if (made.ok && options.restWhenSilent)
            renderer = std::make_unique<QuietRenderer>(*fl, synth, options.sampleRate);
        return made;
    }
    // The server's rate is known before the synth is made, so nothing is
    // resampled on the way out.
    if (servers.stream)
        options.sampleRate = servers.stream->serverRate();
    const OpenResult made = makeSynth(path);
    return made.ok ? startDriver(servers.jack, std::move(servers.stream), servers.pulseWhy) : made;
}

OpenResult FluidSynthOutput::open() {
    if (d_->prepared.valid()) {
        // The worker's synth is ours once the result is taken.
        OpenResult result = d_->prepared.get();
        const std::vector<std::uint32_t> early = std::exchange(d_->early, {});
        if (result.ok)
            for (const std::uint32_t message : early)
                send(message);
        return result;
    }
    if (d_->synth)
        return {true, {}};
    const QString path = findSoundFont(d_->options.soundfont);
    if (path.isEmpty())
        return noSoundFont(d_->options.soundfont);
    noJackServerOfItsOwn();
    return d_->openAll(path, d_->options.audio ? probeServers() : Servers{});
}

void FluidSynthOutput::send(std::uint32_t message) {
    // A synth still being made ahead is not open yet: the message waits for open().
    if (d_->prepared.valid()) {
        if (d_->early.size() < Impl::kEarlyLimit)
            d_->early.push_back(message);
        return;
    }
    fluid_synth_t* synth = d_->synth;
    if (!synth)
        return;
    const ShortMessageBytes m = unpackShortMessage(message);
    const int channel = m.status & 0x0F;
    struct WakeAfter {
        QuietRenderer* r;
        PulseStream* stream;
        ~WakeAfter() {
            if (r)
                r->wake(); // after the synth has the message, so the next request hears it
            if (stream)
                stream->wake();
        }
    } wakeAfter{d_->renderer.get(), d_->pulse.get()};
    // General MIDI plays channel 10 on the standard drum kit. It is chosen on
    // first use, not at open: reading its samples adds about half again to the
    // time and memory opening takes, and only the metronome needs it.
    constexpr int kDrumChannel = 9;
    constexpr int kDrumBank = 128;
    if (channel == kDrumChannel && m.status < 0xF0 && !d_->drumsSelected) {
        d_->drumsSelected = true;
        d_->fl->fluid_synth_program_select(synth, kDrumChannel, d_->fontFor(0), kDrumBank, 0);
    }
    switch (m.status & 0xF0) {
    case 0x80:
        d_->fl->fluid_synth_noteoff(synth, channel, m.data1);
        break;
    case 0x90:
        if (m.data2 == 0)
            d_->fl->fluid_synth_noteoff(synth, channel, m.data1);
        else
            d_->fl->fluid_synth_noteon(synth, channel, m.data1, m.data2);
        break;
    case 0xA0:
        d_->fl->fluid_synth_key_pressure(synth, channel, m.data1, m.data2);
        break;
    case 0xB0:
        if (m.data1 == 0 || m.data1 == 32)
            d_->bankSelected[static_cast<std::size_t>(channel)] = true;
        d_->fl->fluid_synth_cc(synth, channel, m.data1, m.data2);
        break;
    case 0xC0:
        // What the change may choose is read first.
        d_->fontFor(m.data1, channel != kDrumChannel &&
                                 !d_->bankSelected[static_cast<std::size_t>(channel)]);
        d_->fl->fluid_synth_program_change(synth, channel, m.data1);
        break;
    case 0xD0:
        d_->fl->fluid_synth_channel_pressure(synth, channel, m.data1);
        break;
    case 0xE0:
        d_->fl->fluid_synth_pitch_bend(synth, channel, m.data1 | (m.data2 << 7));
        break;
    default:
        break;
    }
}

void FluidSynthOutput::reset() {
    d_->early.clear(); // silence: what waited for the synth is not played either
    if (d_->prepared.valid() || !d_->synth)
        return;
    // Silence, as a MIDI reset does; a system reset would also reselect presets
    // on every channel and load their samples just before the program ends.
    d_->fl->fluid_synth_all_sounds_off(d_->synth, -1);
    d_->fl->fluid_synth_all_notes_off(d_->synth, -1);
}

void FluidSynthOutput::close() {
    d_->early.clear();
    if (d_->prepared.valid())
        d_->prepared.get(); // a synth made ahead and never opened goes too
    d_->free();
}

QString FluidSynthOutput::soundfontPath() const {
    return d_->soundfont.isEmpty() ? findSoundFont(d_->options.soundfont) : d_->soundfont;
}

bool FluidSynthOutput::readsProgramsAsChosen() const {
    return d_->presets != nullptr;
}

QString FluidSynthOutput::driverName() const {
    return d_->driverName;
}

int FluidSynthOutput::bufferFrames() const {
    return d_->frames;
}

double FluidSynthOutput::bufferLatencyMs() const {
    return d_->latencyMs;
}

std::vector<float> FluidSynthOutput::render(int frames) {
    if (d_->prepared.valid() || !d_->synth || d_->driver || d_->pulse || frames <= 0)
        return {};
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    if (d_->renderer)
        d_->renderer->render(out.data(), frames);
    else
        d_->fl->fluid_synth_write_float(d_->synth, frames, out.data(), 0, 2, out.data(), 1, 2);
    return out;
}

bool FluidSynthOutput::resting() const {
    return d_->renderer && d_->renderer->quiet();
}

long FluidSynthOutput::outputLatency() const {
    if (d_->pulse) {
        const long us = d_->pulse->state().latencyUs;
        if (us >= 0)
            return us;
    }
    return static_cast<long>(d_->latencyMs * 1000.0);
}

void FluidSynthOutput::setStatusListener(std::function<void()> listener) {
    std::lock_guard lock(d_->listenerMutex);
    d_->listener = std::move(listener);
}

PulseState FluidSynthOutput::pulseState() const {
    return d_->pulse ? d_->pulse->state() : PulseState{};
}

} // namespace kelvitan
