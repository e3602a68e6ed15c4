/*
 * Builds the one-line Japanese text that describes an output. outputSummary() chooses by the
 * output's concrete type; for the synth it prefers the PulseAudio stream's state and falls back to
 * the driver's name and buffer when that stream is closed. pulseSummary() reuses synthSummary()
 * for the common wording and adds its own note about a grown buffer.
 */
#include "outputsummary.h"

#include "fluidsynthoutput.h"
#include "pulsestream.h"
#include "rtmidioutput.h"

namespace kelvitan {

QString synthSummary(const QString& driver, int frames, double latencyMs) {
    if (driver.isEmpty())
        return {}; // not open, or rendering for its caller
    QString server = driver;
    if (driver == QLatin1String("pulseaudio"))
        server = QStringLiteral("PulseAudio");
    else if (driver == QLatin1String("jack"))
        server = QStringLiteral("JACK");
    else if (driver == QLatin1String("alsa"))
        server = QStringLiteral("ALSA");
    // Without a positive frame count the latency is left out as well, and only the server is
    // named.
    if (frames <= 0)
        return QStringLiteral("内蔵シンセサイザー: %1").arg(server);
    return QStringLiteral("内蔵シンセサイザー: %1 %2フレーム %3 ms")
        .arg(server)
        .arg(frames)
        .arg(latencyMs, 0, 'f', 1);
}

QString pulseSummary(const PulseState& state) {
    switch (state.phase) {
    case PulseState::Phase::Closed:
        return {};
    case PulseState::Phase::Lost:
        return QStringLiteral(
            "内蔵シンセサイザー: PulseAudioとの接続が切れました。再接続を待っています");
    case PulseState::Phase::Playing:
        break;
    }
    // A negative latency means no measurement, so the buffer length stands in: 2205 frames at
    // 44100 Hz give 50.0 ms. A rate of 0 gives 0.0 instead of a division by zero.
    const double ms = state.latencyUs >= 0 ? state.latencyUs / 1000.0
                      : state.rate > 0     ? 1000.0 * state.tlengthFrames / state.rate
                                           : 0.0;
    QString text = synthSummary(QStringLiteral("pulseaudio"), state.tlengthFrames, ms);
    if (state.steps > 0)
        text += QStringLiteral("（音切れのため拡大）");
    return text;
}

QString outputSummary(const MidiOutput& out) {
    if (const auto* synth = dynamic_cast<const FluidSynthOutput*>(&out)) {
        if (const PulseState pulse = synth->pulseState(); pulse.phase != PulseState::Phase::Closed)
            return pulseSummary(pulse);
        return synthSummary(synth->driverName(), synth->bufferFrames(), synth->bufferLatencyMs());
    }
    if (const auto* port = dynamic_cast<const RtMidiOutput*>(&out)) {
        const QString name = port->openedPort();
        // An empty port name gives an empty summary, not a label with nothing after it.
        return name.isEmpty() ? QString() : QStringLiteral("MIDI出力: %1").arg(name);
    }
    return {};
}

} // namespace kelvitan
