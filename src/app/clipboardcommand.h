#pragma once

namespace kelvitan {

struct Score;

// Puts the melody on the system clipboard: 4 characters a note, nothing else.
void copyToClipboard(const Score& score);

} // namespace kelvitan
