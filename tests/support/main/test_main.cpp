// The main of every test program but the two that need a QApplication of their own.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  tamrel::testing::InstallCaseGuards();
  return RUN_ALL_TESTS();
}
