#pragma once

#include <QString>
#include <map>

namespace kelvitan {

// The wrong keys of one practice run, counted per note index.
class MistakeRecord {
  public:
    void add(int note);
    void clear() { counts_.clear(); }
    bool empty() const { return counts_.empty(); }
    int count(int note) const;
    // The lowest note index with a mistake; 0 when there is none.
    int first() const;
    // "間違えた音符: 5, 9, 17（3）": the notes in order, a count only where more
    // than one mistake fell, at most kListed numbers and then "…".
    QString reviewLine() const;

    static constexpr int kListed = 20;

  private:
    std::map<int, int> counts_;
};

} // namespace kelvitan
