#include "outputsummary.h"

#include "fluidsynthoutput.h"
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
    if (frames <= 0)
        return QStringLiteral("内蔵シンセサイザー: %1").arg(server);
    return QStringLiteral("内蔵シンセサイザー: %1 %2フレーム %3 ms")
        .arg(server)
        .arg(frames)
        .arg(latencyMs, 0, 'f', 1);
}

QString outputSummary(const MidiOutput& out) {
    if (const auto* synth = dynamic_cast<const FluidSynthOutput*>(&out))
        return synthSummary(synth->driverName(), synth->bufferFrames(), synth->bufferLatencyMs());
    if (const auto* port = dynamic_cast<const RtMidiOutput*>(&out)) {
        const QString name = port->openedPort();
        return name.isEmpty() ? QString() : QStringLiteral("MIDI出力: %1").arg(name);
    }
    return {};
}

} // namespace kelvitan
