#pragma once
// The one failure a subsystem raises when its run cannot go on (a form that refuses a record, a
// blank that is not copied, a table of the data root that does not read): the table layer keeps
// TableError for its own files. The run's own handler catches it where it can tell the user in
// the run's words; otherwise the action boundary does, with the error log and the tables closed.
#include <stdexcept>
#include <string>

namespace tamrel {

class RunFailure : public std::runtime_error {
 public:
  // The message is Russian and whole; file names the file it concerns (may be empty).
  RunFailure(const std::string& message, std::string file = {})
      : std::runtime_error(message), file_(std::move(file)) {}
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

}  // namespace tamrel
