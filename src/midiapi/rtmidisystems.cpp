/*
 * Asks RtMidi for its compiled MIDI systems and their display names; neither function keeps state,
 * so each call asks RtMidi again.
 */
#include "rtmidisystems.h"

#include <algorithm>

namespace kelvitan::rtmidi {

QString apiLabel(RtMidi::Api api) {
    return QString::fromStdString(RtMidi::getApiDisplayName(api));
}

std::vector<RtMidi::Api> usableApis() {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    apis.erase(std::remove(apis.begin(), apis.end(), RtMidi::RTMIDI_DUMMY), apis.end());
    return apis;
}

} // namespace kelvitan::rtmidi
