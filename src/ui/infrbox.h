#pragma once
// The timed information box: a short notice on a coloured background for a given time.
#include <string>

namespace tamrel {

// Shows cccText (";" starts a new line) on colour scheme mcol for mtime seconds
// (0: until a key is pressed). Returns 0.
int InfRBox(const std::string& cccText, int mcol = 0, double mtime = 0);
int InfRBox3(const std::string& cccText, int mcol = 0, double mtime = 0);

// The background {red, green, blue} of a colour scheme (grey for any other number).
struct InfRBoxRgb {
  int r, g, b;
  bool operator==(const InfRBoxRgb&) const = default;
};
InfRBoxRgb InfRBoxBackground(int mcol);
// The caption the notice shows: every ";" replaced by a carriage return.
std::string InfRBoxCaption(const std::string& cccText);

}  // namespace tamrel
