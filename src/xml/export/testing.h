#pragma once
// Test hook of the XML export: the state of its random-number generator.
namespace tamrel {

void SeedRandomForTests(double state);

}  // namespace tamrel
