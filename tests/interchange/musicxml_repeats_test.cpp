// The order in which a score's measures are played, from its repeat signs and jumps.
#include "interchange/musicxmlrepeats.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace kelvitan;

namespace {

// One measure's marks as a sheet shows them: "|:" and ":|" (":|3" three times), "[1,2"
// an ending starts, "]" it closes, "S" segno, "C" coda, "DC", "DS", "TC" To Coda, "F" Fine;
// a jump or its target may carry a name after a colon ("DS:B").
MeasureMarks marksOf(const QString& text) {
    MeasureMarks m;
    for (const QString& token : text.split(u' ', Qt::SkipEmptyParts)) {
        // A repeat sign holds a colon itself, so ":|3" splits into an empty sign and the name
        // "|3". The repeat branches therefore test the whole token; the name is used only for S,
        // C, DS and TC, and is empty when no colon follows them.
        const QString name = token.section(u':', 1);
        const QString sign = token.section(u':', 0, 0);
        if (token == u"|:")
            m.forwardRepeat = true;
        else if (token.startsWith(u":|"))
            m.backwardRepeat = token.size() > 2 ? token.mid(2).toInt() : 2;
        else if (token.startsWith(u'['))
            m.endingStart = token.mid(1);
        else if (token == u"]")
            m.endingStop = true;
        else if (sign == u"S")
            m.segno = true, m.segnoName = name;
        else if (sign == u"C")
            m.coda = true, m.codaName = name;
        else if (sign == u"DS")
            m.dalsegno = true, m.dalsegnoName = name;
        else if (sign == u"TC")
            m.tocoda = true, m.tocodaName = name;
        else if (token == u"DC")
            m.dacapo = true;
        else if (token == u"F")
            m.fine = true;
        else
            ADD_FAILURE() << "unknown mark " << token.toStdString();
    }
    return m;
}

std::vector<MeasureMarks> sheet(const QStringList& measures) {
    std::vector<MeasureMarks> out;
    for (const QString& m : measures)
        out.push_back(marksOf(m));
    return out;
}

// Numbers are zero-based positions in the list given to sheet(). Comparing one joined string shows
// the whole route when a case fails, not just the first entry that differs.
QString orderText(const PlayOrder& order) {
    QStringList out;
    for (std::size_t i : order.measures)
        out << QString::number(i);
    return out.join(u' ');
}

} // namespace

TEST(MusicXmlRepeats, MeasuresArePlayedAsAPlayerGoesThroughThem) {
    struct Case {
        const char* name;
        QStringList measures;
        QString order;
    };
    // In the D.S. al Coda case the To Coda in measure 2 is passed by on the first time through.
    // The DS in measure 4 goes back to the segno in 1, and only then does measure 2 lead on to the
    // coda in 5, giving 0 1 2 3 4 1 2 5 6.
    const std::vector<Case> cases = {
        {"no marks: once, in order", {"", "", ""}, "0 1 2"},
        {"a repeat without a forward sign goes back to the start", {"", ":|", ""}, "0 1 0 1 2"},
        {"a forward sign is where it goes back to", {"", "|:", ":|", ""}, "0 1 2 1 2 3"},
        {"after a repeat is done the next one goes back to the measure after it",
         {":|", "", ":|"},
         "0 0 1 2 1 2"},
        {"first and second endings", {"|:", "[1 ] :|", "[2 ]", ""}, "0 1 0 2 3"},
        {"three times, with an ending for the first two and one for the third",
         {"|:", "[1,2 ] :|3", "[3 ]"},
         "0 1 0 1 0 2"},
        {"an ending that no pass takes is left out", {"", "[1 ] :|", "[3 ]"}, "0 1 0"},
        {"D.C. al Fine", {"", "F", "", "DC"}, "0 1 2 3 0 1"},
        {"D.S. al Coda", {"", "S", "TC", "", "DS", "C", ""}, "0 1 2 3 4 1 2 5 6"},
        {"after D.C. a repeat is played once, with its last ending",
         {"|:", "[1 ] :|", "[2 ]", "DC"},
         "0 1 0 2 3 0 2 3"},
        {"D.S. goes to the segno of its name", {"S:A", "", "S:B", "DS:B"}, "0 1 2 3 2 3"},
        {"a To Coda goes to the coda of its name",
         {"S", "TC:X", "", "C:Y", "DS", "C:X"},
         "0 1 2 3 4 0 1 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayOrder order = playOrder(sheet(c.measures));
        ASSERT_TRUE(order.ok) << order.error.toStdString();
        EXPECT_EQ(orderText(order), c.order);
        // This works because the one case played straight has three measures. A straight case of
        // another length would need a different comparison.
        EXPECT_EQ(order.reordered, c.order != u"0 1 2");
    }
}

TEST(MusicXmlRepeats, RepeatsWithoutEndAreRefused) {
    // 999999999 still fits an int, so the mark reaches playOrder as written. Playing both measures
    // that often would need nearly two billion entries, far past the 10000 measures named in the
    // message.
    const PlayOrder order = playOrder(sheet({"|:", ":|999999999"}));
    EXPECT_FALSE(order.ok);
    EXPECT_EQ(order.error, "くり返しをたどると曲が終わりません（10000小節を超えます）。");
    EXPECT_TRUE(order.measures.empty());
}

TEST(MusicXmlRepeats, StretchesLayThePlayedMeasuresEndToEndWithTheirPass) {
    const std::vector<MeasureSpan> spans = {{0, 3}, {3, 7}}; // a pickup measure, a full one
    const std::vector<Stretch> s = playedStretches(spans, playOrder(sheet({"", ":|"})).measures);
    ASSERT_EQ(s.size(), 4u);
    // Columns are from, to, at and pass: from and to are the written span, at is where it starts
    // in playing time. The first pass fills 0 to 7, so the second puts measure 0 at 7 and measure
    // 1 at 7 + 3 = 10.
    const long long expected[4][4] = {{0, 3, 0, 1}, {3, 7, 3, 1}, {0, 3, 7, 2}, {3, 7, 10, 2}};
    for (std::size_t i = 0; i < s.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i].from, expected[i][0]);
        EXPECT_EQ(s[i].to, expected[i][1]);
        EXPECT_EQ(s[i].at, expected[i][2]);
        EXPECT_EQ(s[i].pass, expected[i][3]);
    }
}
