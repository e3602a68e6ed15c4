#pragma once

#include <QString>

namespace kelvitan {

// The file an export suggests: the score's own file name with the format's extension in
// place of its own, beside it; without a file, the title (or "Kelvitan") in the chooser's
// folder. Characters a file name cannot hold become "_".
QString suggestedExportName(const QString& scorePath, const QString& title,
                            const QString& extension);

} // namespace kelvitan
