// Every run these tests make begins as it does in the program: its kinds of run registered first,
// by the registrar the program calls at its start.
#include <gtest/gtest.h>

#include "installer/installer.h"

namespace {
class RunKinds : public ::testing::Environment {
 public:
  void SetUp() override { tamrel::installer::RegisterAllRunKinds(); }
};
const ::testing::Environment* const kRunKinds = ::testing::AddGlobalTestEnvironment(new RunKinds);
}  // namespace
