// Every run these tests make begins as it does in the program: its kinds of run registered first,
// by the registrar the program calls at its start.
#include <gtest/gtest.h>

#include "exchange/exchange.h"
#include "update/update.h"

namespace {
class RunKinds : public ::testing::Environment {
 public:
  // The receive's too, as the program's start registers it: a carry meets the receive's records.
  void SetUp() override {
    tamrel::exchange::RegisterRunKinds();
    tamrel::update::RegisterRunKinds();
  }
};
const ::testing::Environment* const kRunKinds = ::testing::AddGlobalTestEnvironment(new RunKinds);
}  // namespace
