#pragma once
// Plugs the tax-service document into the XML export: its filling, its pruning and the
// text writer of form 0503769.
namespace tamrel {

void RegisterTaxXmlSteps();

}  // namespace tamrel
