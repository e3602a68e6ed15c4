#include "liveplay.h"

#include "midiapi/keyfilter.h"
#include "midiapi/midioutput.h"
#include "midimsg.h"

namespace kelvitan {

void LivePlay::keyPress(int virtualKey) {
    const auto index = keyIndexOfVirtualKey(virtualKey);
    if (!index)
        return;
    if (*index != lastkey) {
        out_->send(midimsg::allSoundOff);
        out_->send(midimsg::noteOn(basenote + *index));
    }
    lastkey = *index;
}

std::optional<KeyRelease> LivePlay::keyRelease(int virtualKey) {
    KeyRelease r;
    if (virtualKey == vk::Escape) {
        stopflag = true;
        r.keyIndex = 0;
        r.esc = true;
    } else if (const auto index = keyIndexOfVirtualKey(virtualKey)) {
        r.keyIndex = *index;
        std::tie(r.upper, r.lower) = pitchCharsOf(*index);
    } else {
        return std::nullopt;
    }
    out_->send(midimsg::noteOff(basenote + r.keyIndex));
    lastkey = -1;
    return r;
}

void LivePlay::letGo() {
    if (lastkey < 0)
        return;
    out_->send(midimsg::noteOff(basenote + lastkey));
    lastkey = -1;
}

} // namespace kelvitan
