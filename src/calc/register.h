#pragma once

namespace tamrel {
// ZAPO_FO, ZAPO_FODUBBL, PROVSYM, PROV_LIN, OBNUL_A and OBRRA_FM in the action registry.
void RegisterCalcActions();
}  // namespace tamrel
