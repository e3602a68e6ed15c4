#pragma once

#include "interchange/melody.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace kelvitan {

// A one-part score-partwise document around the given measures.
inline QByteArray partwise(const QString& measures, const QString& head = QString()) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 "
                          "Partwise//EN\" \"http://www.musicxml.org/dtds/partwise.dtd\">\n"
                          "<score-partwise version=\"4.0\">%1<part-list><score-part id=\"P1\">"
                          "<part-name>Melody</part-name></score-part></part-list>"
                          "<part id=\"P1\">%2</part></score-partwise>")
        .arg(head, measures)
        .toUtf8();
}

// A note as the tests write it: times in ticks of the melody's own tick base.
struct N {
    int pitch;
    long long onset;
    long long length;
    QString lyric = QString();
    bool flat = false;
    bool operator==(const N&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const N& n) {
    return os << "{" << n.pitch << " @" << n.onset << " len " << n.length << " \""
              << n.lyric.toStdString() << "\"" << (n.flat ? " flat" : "") << "}";
}

inline std::vector<N> notesOf(const MelodyTrack& track) {
    std::vector<N> out;
    for (const MelodyNote& n : track.notes)
        out.push_back({n.pitch, n.onset, n.length, n.lyric, n.writtenFlat});
    return out;
}

// The same notes with every time in ticks of another tick base.
inline std::vector<N> rescaled(std::vector<N> notes, int from, int to) {
    for (N& n : notes) {
        n.onset = n.onset * to / from;
        n.length = n.length * to / from;
    }
    return notes;
}

} // namespace kelvitan

// Messages shown as text when a comparison fails.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
