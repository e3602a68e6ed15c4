#pragma once

#include "midiapi/savetarget.h"

#include <QString>
#include <optional>

namespace kelvitan {

class Prompter;

// The question before a save or an export writes NAME. A link is asked about with the
// file it leads to, and that file is what is written; without a link, EXISTING is
// asked when something is there and FRESH (when not empty) when nothing is. Gives
// where to write, or nothing when the user says No or the name may not be used
// (its message shown).
std::optional<SaveTarget> askBeforeWriting(Prompter& prompter, const QString& name,
                                           const QString& existing, const QString& fresh = {});

// Called once the new file is open: false, with a message, when a link was put in
// the target's place after the question (the write then follows it, so it is given up).
bool stillAsAsked(Prompter& prompter, const SaveTarget& target);

} // namespace kelvitan
