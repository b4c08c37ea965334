#pragma once
// Data links of edit fields and browse cells, and the locked write of one field.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/xbase/value.h"

namespace tamrel {

// A get/set block: called without an argument (nullopt) it returns the value, called
// with one it stores it and returns the value the target now holds. An empty function
// stands for NIL (no link).
using DataLink = std::function<Value(std::optional<Value>)>;

// Writes one field of the current record under one lock attempt. cField is a field name,
// "FIELD->NAME" or "ALIAS->NAME". Returns the value the field holds afterwards: xValue when
// written, the unchanged old value when the lock was refused or the value did not fit
// (*written tells which). A lock the caller already held stays held; a lock taken here is
// released again.
Value WriteField(std::string_view cField, const Value& xValue, bool* written = nullptr);

// Read: the field; write: WriteField. Empty when the current work area lacks the field.
DataLink EditBlock(std::string_view cFieldName);
// Read: the field (character fields without trailing blanks); write: a plain assignment.
DataLink FieldBlockTrimmed(std::string_view cFieldName, std::string_view cType);
// Over a variable or array element the caller keeps alive ("by reference").
DataLink varBlock(Value* bound);
// Over a copy of its own.
DataLink varBlock(Value val);

}  // namespace tamrel
