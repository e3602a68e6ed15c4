/*
 * Plays one note at a time from computer keys or a MIDI keyboard. Both kinds of press go through
 * press(), which sends the messages and records the key index, the real pitch and the source. The
 * release methods use that record to choose the note off and then clear it.
 */
#include "liveplay.h"

#include "midiapi/keyfilter.h"
#include "midiapi/midioutput.h"
#include "midimsg.h"

namespace kelvitan {

// With basenote 48, note 90 gives 42 and folds to 30, and note 40 gives -8 and folds to 4. Index
// 36 stays as it is.
int foldedKeyIndex(int note, int basenote) {
    int index = note - basenote;
    while (index < 0)
        index += 12;
    while (index >= kKeyCount)
        index -= 12;
    return index;
}

void LivePlay::press(int keyIndex, int note, std::uint32_t noteOn, bool again, bool midi) {
    // The silence goes out first, or it would cut off the new note too. Without again, nothing is
    // sent and only the record changes, so a key's auto-repeat does not strike the note anew.
    if (again) {
        out_->send(midimsg::allSoundOff);
        out_->send(noteOn);
    }
    lastkey = keyIndex;
    sounding_ = note;
    midiSounding_ = midi;
}

bool LivePlay::sounds(int note) const {
    // lastkey and basenote are public and can change from outside, so sounding_ counts only while
    // it still folds to lastkey.
    return sounding_ >= 0 && note == sounding_ && lastkey == foldedKeyIndex(note, basenote);
}

KeyRelease LivePlay::releaseOf(int keyIndex) {
    KeyRelease r;
    r.keyIndex = keyIndex;
    std::tie(r.upper, r.lower) = pitchCharsOf(keyIndex);
    return r;
}

void LivePlay::keyPress(int virtualKey) {
    const auto index = keyIndexOfVirtualKey(virtualKey);
    if (!index)
        return;
    const int note = basenote + *index;
    // A keyboard's note of the same key index in another octave is another sound.
    const bool again = *index != lastkey || (midiSounding_ && sounding_ != note);
    press(*index, note, midimsg::noteOn(note), again, false);
}

void LivePlay::notePress(int note, int velocity) {
    press(foldedKeyIndex(note, basenote), note, midimsg::noteOn(note, velocity), !sounds(note),
          true);
}

std::optional<KeyRelease> LivePlay::noteRelease(int note) {
    if (!sounds(note))
        return std::nullopt;
    out_->send(midimsg::noteOff(note));
    lastkey = -1;
    sounding_ = -1;
    return releaseOf(foldedKeyIndex(note, basenote));
}

void LivePlay::endMidiNote() {
    if (midiSounding_ && sounds(sounding_)) {
        out_->send(midimsg::noteOff(sounding_));
        lastkey = -1;
        sounding_ = -1;
    }
    midiSounding_ = false;
}

std::optional<KeyRelease> LivePlay::keyRelease(int virtualKey) {
    KeyRelease r;
    // Esc hands on index 0 with no pitch characters; other keys outside the layout return before
    // anything is sent or reset.
    if (virtualKey == vk::Escape) {
        stopflag = true;
        r.keyIndex = 0;
        r.esc = true;
    } else if (const auto index = keyIndexOfVirtualKey(virtualKey)) {
        r = releaseOf(*index);
    } else {
        return std::nullopt;
    }
    out_->send(midimsg::noteOff(basenote + r.keyIndex));
    lastkey = -1;
    sounding_ = -1;
    return r;
}

void LivePlay::letGo() {
    // A MIDI key's release may not come back either: a dialog that took the
    // keyboard drops it with everything else the keyboard sends.
    if (midiSounding_) {
        endMidiNote();
        return;
    }
    if (lastkey < 0)
        return;
    out_->send(midimsg::noteOff(basenote + lastkey));
    lastkey = -1;
    sounding_ = -1;
}

} // namespace kelvitan
