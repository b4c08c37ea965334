/*
 * Implements the runtime value as a variant with one alternative per type, plus the width and
 * decimals a number may carry. The accessors do not convert: asked for another type, they return
 * their own zero or empty value. Arrays sit behind a shared pointer, so copies of an array value
 * see each other's changes. Comparison looks at type and content and ignores width and decimals.
 */
#include "platform/xbase/value.h"

namespace tamrel {

namespace {
const std::string kEmptyString;
// arr() must return a reference even when there is no array. Clearing on each call drops what an
// earlier caller put in, and each thread has its own.
ValueArray& EmptyArray() {
  static thread_local ValueArray empty;
  empty.clear();
  return empty;
}
}  // namespace

Value Value::Number(double n, int width, int decimals) {
  Value v(n);
  v.width_ = width;
  v.decimals_ = decimals;
  return v;
}

Value Value::Array(ValueArray items) {
  Value v;
  // Allocated for an empty list too, so arr() can dereference the pointer without a check.
  v.data_ = std::make_shared<ValueArray>(std::move(items));
  return v;
}

Value Value::Array(std::size_t size) { return Array(ValueArray(size)); }

Value::Type Value::type() const {
  // The numbers are positions in the variant of data_: reordering its alternatives means changing
  // these cases.
  switch (data_.index()) {
    case 1: return Type::Character;
    case 2: return Type::Numeric;
    case 3: return Type::Date;
    case 4: return Type::Logical;
    case 5: return Type::Array;
    default: return Type::Nil;
  }
}

char Value::TypeLetter() const {
  switch (type()) {
    case Type::Character: return 'C';
    case Type::Numeric: return 'N';
    case Type::Date: return 'D';
    case Type::Logical: return 'L';
    case Type::Array: return 'A';
    default: return 'U';
  }
}

double Value::num() const {
  if (const double* d = std::get_if<double>(&data_)) return *d;
  return 0.0;
}

const std::string& Value::str() const {
  if (const std::string* s = std::get_if<std::string>(&data_)) return *s;
  return kEmptyString;
}

bool Value::logical() const {
  if (const bool* b = std::get_if<bool>(&data_)) return *b;
  return false;
}

Date Value::date() const {
  if (const Date* d = std::get_if<Date>(&data_)) return *d;
  return Date();
}

ValueArray& Value::arr() {
  if (auto* p = std::get_if<std::shared_ptr<ValueArray>>(&data_)) return **p;
  return EmptyArray();
}

const ValueArray& Value::arr() const {
  if (const auto* p = std::get_if<std::shared_ptr<ValueArray>>(&data_)) return **p;
  return EmptyArray();
}

bool Value::operator==(const Value& other) const {
  if (type() != other.type()) return false;
  switch (type()) {
    case Type::Nil: return true;
    case Type::Character: return str() == other.str();
    case Type::Numeric: return num() == other.num();
    case Type::Date: return date() == other.date();
    case Type::Logical: return logical() == other.logical();
    case Type::Array: {
      const ValueArray& a = arr();
      const ValueArray& b = other.arr();
      // Copies of one array share storage, which spares the walk through the elements.
      if (&a == &b) return true;
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
      return true;
    }
  }
  return false;
}

}  // namespace tamrel
