#include "interchange/musicxmlvoices.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace kelvitan {

namespace {

QString verseText(const RawNote& n, const QString& verse) {
    for (const Lyric& l : n.lyrics)
        if (l.verse == verse)
            return l.text;
    return {};
}

} // namespace

std::vector<MelodyNote> melodyOf(std::vector<RawNote> raw) {
    std::stable_sort(raw.begin(), raw.end(),
                     [](const RawNote& a, const RawNote& b) { return a.onset < b.onset; });
    // The first verse: "1" where the part has it, else the first number it uses.
    QString verse;
    for (const RawNote& n : raw)
        for (const Lyric& l : n.lyrics) {
            if (verse.isEmpty())
                verse = l.verse;
            if (l.verse == u"1")
                verse = l.verse;
        }

    // A repeat played again sings the next verse where the note has one.
    bool numbered = false;
    const int firstVerse = verse.toInt(&numbered);
    auto wordsOf = [&](const RawNote& n) {
        if (numbered && n.pass > 1) {
            const QString w = verseText(n, QString::number(firstVerse + n.pass - 1));
            if (!w.isEmpty())
                return w;
        }
        return verseText(n, verse);
    };

    // Chords: the top note, with the words of whichever note of the chord has them.
    std::vector<RawNote> tops;
    std::vector<QString> words;
    for (RawNote& n : raw) {
        const QString w = wordsOf(n);
        if (!tops.empty() && tops.back().onset == n.onset) {
            if (n.pitch > tops.back().pitch)
                std::swap(tops.back(), n);
            if (words.back().isEmpty())
                words.back() = w;
            continue;
        }
        tops.push_back(std::move(n));
        words.push_back(w);
    }

    std::vector<MelodyNote> out;
    bool tieOpen = false;
    for (std::size_t i = 0; i < tops.size(); ++i) {
        const RawNote& n = tops[i];
        if (n.length <= 0)
            continue;
        // A rest continues only where a tie says so (a writer that split it at a bar
        // line); a note also where the next one of its pitch starts as it ends.
        // Nor does a tie go on over a jump: the note after it is struck anew.
        if (!out.empty() && tieOpen && !n.afterJump && out.back().pitch == n.pitch &&
            (n.tieStop || (n.pitch >= 0 && n.onset == out.back().onset + out.back().length))) {
            MelodyNote& held = out.back();
            held.length = std::max(held.length, n.onset + n.length - held.onset);
            if (held.lyric.isEmpty() && held.pitch >= 0)
                held.lyric = words[i];
            tieOpen = n.tieStart;
            continue;
        }
        MelodyNote m;
        m.onset = n.onset;
        m.length = n.length;
        m.pitch = n.pitch;
        m.writtenFlat = n.writtenFlat;
        if (n.pitch >= 0) // words under a rest are sung nowhere
            m.lyric = words[i];
        out.push_back(std::move(m));
        tieOpen = n.tieStart;
    }
    return out;
}

void appendVoice(const std::vector<RawNote>& raw, std::vector<MelodyNote>& out) {
    const std::size_t from = out.size();
    for (const RawNote& n : raw) {
        if (n.pitch < 0 || n.length <= 0)
            continue;
        if (n.tieStop) {
            auto held =
                std::find_if(out.rbegin(), out.rend() - long(from), [&](const MelodyNote& m) {
                    return m.pitch == n.pitch && m.onset + m.length == n.onset;
                });
            if (held != out.rend() - long(from)) {
                held->length += n.length;
                continue;
            }
        }
        MelodyNote m;
        m.onset = n.onset;
        m.length = n.length;
        m.pitch = n.pitch;
        out.push_back(m);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const MelodyNote& a, const MelodyNote& b) { return a.onset < b.onset; });
}

QString melodyVoice(const PartVoices& voices) {
    if (voices.count(QStringLiteral("1")))
        return QStringLiteral("1");
    // Else the lowest numbered voice; one not numbered only when no other is there.
    QString best;
    std::optional<int> bestNumber;
    for (const auto& [voice, notes] : voices) {
        bool ok = false;
        const int number = voice.toInt(&ok);
        if (best.isEmpty() || (ok && (!bestNumber || number < *bestNumber))) {
            best = voice;
            if (ok)
                bestNumber = number;
        }
    }
    return best;
}

} // namespace kelvitan
