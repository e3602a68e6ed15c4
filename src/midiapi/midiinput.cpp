#include "midiinput.h"

namespace kelvitan {

std::optional<MidiNote> NoteParser::push(std::uint8_t byte) {
    if (byte >= 0xF8)
        return std::nullopt; // real-time: clock, start, stop, active sensing, reset
    if (byte >= 0x80) {
        // SysEx and the system common messages cancel running status; their data is skipped.
        status_ = byte < 0xF0 ? byte : 0;
        haveFirst_ = false;
        return std::nullopt;
    }
    if (status_ == 0)
        return std::nullopt;
    const std::uint8_t kind = status_ & 0xF0;
    const bool oneDataByte = kind == 0xC0 || kind == 0xD0;
    if (!oneDataByte && !haveFirst_) {
        first_ = byte;
        haveFirst_ = true;
        return std::nullopt;
    }
    haveFirst_ = false;
    if (kind == 0x90)
        return MidiNote{first_, byte};
    if (kind == 0x80)
        return MidiNote{first_, 0};
    return std::nullopt;
}

void MidiInput::received(const std::uint8_t* bytes, std::size_t size) {
    const auto now = now_ ? now_() : std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < size; ++i) {
        if (auto n = parser_.push(bytes[i])) {
            n->at = now;
            // Queued even on the window's own thread, so every source takes one path.
            QMetaObject::invokeMethod(
                this, [this, played = *n] { emit note(played); }, Qt::QueuedConnection);
        }
    }
}

OpenResult NullMidiInput::open(const QString& name) {
    return {false, inputPortMissing(name, {})};
}

QString inputPortMissing(const QString& name, const QStringList& available) {
    return QStringLiteral("MIDI入力ポート \"%1\" が見つかりません。\n使えるポート:\n%2")
        .arg(name, available.isEmpty() ? QStringLiteral("(なし)") : available.join(u'\n'));
}

} // namespace kelvitan
