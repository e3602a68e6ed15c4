#pragma once

#include "runrecord.h"

#include <QString>
#include <optional>
#include <vector>

namespace kelvitan {

// The menu item's own name for each way of practice.
QString wayName(PracticeWay way);
// "5〜20", or "全体" for the whole score.
QString passageText(const RunRecord& run);
// "ぴったり 12、よい 3、おしい 1、逃した音 0、余分な音 2", empty for an untimed run.
QString timingText(const RunRecord& run);
// The share of ぴったり among the notes of a timed run, in percent.
std::optional<double> perfectShare(const RunRecord& run);

// A song's runs as CSV (UTF-8, a header line, one line per run, CRLF as
// spreadsheets expect).
QByteArray runsCsv(const std::vector<StoredRun>& runs);

} // namespace kelvitan
