#pragma once
// The row builders of the forms, one function per form, listed in forms.cpp.
#include "treasury/export/rules.h"

namespace tamrel::treasury {

FormBuilder Rows0503737();

}  // namespace tamrel::treasury
