#pragma once
// The free lines of a form summed by position whose detail lines are known by the code in NAME
// (0503738-НП, forms::FreeCodeLinesForm): the members' free lines are united by that code, each
// code on a free line of its own, never two codes on one line.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel {

class FreeCodeLines {
 public:
  struct Place {
    long position = 0;  // among the blank's visible records, 1 for the first
    std::string line;   // the line's code as the user knows it (KODSTR, else KODN)
  };
  struct Line {
    long position = 0;
    std::string name;  // the code as its first member wrote it, trimmed
    std::array<double, 18> sums{};
  };

  FreeCodeLines() = default;
  explicit FreeCodeLines(std::vector<Place> places) : places_(std::move(places)) {}
  bool Any() const { return !places_.empty(); }
  bool IsFree(long position) const;
  // One member's free line: its NAME and its figures in columns 1..columns. A line without a
  // figure adds nothing and takes no line; one without a code is summed with the lines of its
  // place that have none (and named in the notes).
  void Add(long position, std::string_view name, const std::array<double, 18>& figures, int columns,
           const std::string& institution);
  // The entries onto the free lines in order of first appearance; false with the message for
  // the user when they are more than the lines, or a code is wider than NAME (nameWidth).
  bool Lay(std::vector<Line>& out, std::string* error, int nameWidth) const;
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  struct Entry {
    std::string code, name, institution;
    long position = 0;  // of a line without a code
    std::array<double, 18> sums{};
  };
  std::string Shown(const Entry& e) const;
  std::string LineOf(long position) const;

  std::vector<Place> places_;
  std::vector<Entry> entries_;
  std::map<std::string, std::size_t> index_;
  std::vector<std::string> notes_;
};

}  // namespace tamrel
