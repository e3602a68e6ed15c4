#pragma once

// What the window benchmarks stand the real window on, besides the synth: no dialogs
// and no help viewer, so nothing waits for a person.

#include "app/help.h"
#include "midiapi/prompter.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace kelvitan::bench {

class SilentPrompter final : public Prompter {
  public:
    void report(const QString& text) override {
        std::fprintf(stderr, "message: %s\n", text.toLocal8Bit().constData());
    }
    bool ask(const QString&) override { return false; }
};

class NoHelp final : public HelpLauncher {
  public:
    bool openUrl(const QUrl&, Outcome) override { return false; }
    bool startDetached(const QString&, const QStringList&) override { return false; }
};

// The value below which the fraction p of the samples lie; 0 for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

} // namespace kelvitan::bench
