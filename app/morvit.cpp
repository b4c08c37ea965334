// Morvit: see transfer/programs.h.
#include <string>
#include <vector>

#include "transfer/ftps.h"
#include "transfer/programs.h"

// Passes the arguments after the program name to RunMorvit and returns its result.
int main(int argc, char** argv) {
  tamrel::transfer::StopOnTerminate();
  return tamrel::transfer::RunMorvit(std::vector<std::string>(argv + 1, argv + argc));
}
