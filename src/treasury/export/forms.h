#pragma once
// The row builders of the forms, one function per form, listed in forms.cpp.
#include "treasury/export/rules.h"

namespace tamrel::treasury {

FormBuilder Rows0503737();
FormBuilder Rows0503730();
FormBuilder Rows0503721();
FormBuilder Rows0503768();
FormBuilder Rows0503710();
FormBuilder Rows0503779();
FormBuilder Rows0503723();
FormBuilder Rows0503773();
FormBuilder Rows0503769();
FormBuilder Rows0503738();
FormBuilder Rows0503775();
FormBuilder Rows0503766();

}  // namespace tamrel::treasury
