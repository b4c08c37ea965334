#pragma once
// The runtime value of the Xbase language the system was written in.
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/xbase/date.h"

namespace tamrel {

class Value;
using ValueArray = std::vector<Value>;

class Value {
 public:
  enum class Type { Nil, Character, Numeric, Date, Logical, Array };

  Value() = default;  // NIL
  Value(double n) : data_(n) {}
  Value(int n) : data_(static_cast<double>(n)) {}
  Value(long n) : data_(static_cast<double>(n)) {}
  // A number with the display width and decimals it carries (fields, literals).
  static Value Number(double n, int width, int decimals);
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(bool b) : data_(b) {}
  Value(Date d) : data_(d) {}
  // Arrays have reference semantics, as in the runtime.
  static Value Array(ValueArray items = {});
  static Value Array(std::size_t size);

  Type type() const;
  bool IsNil() const { return type() == Type::Nil; }
  bool IsChar() const { return type() == Type::Character; }
  bool IsNum() const { return type() == Type::Numeric; }
  bool IsDate() const { return type() == Type::Date; }
  bool IsLogical() const { return type() == Type::Logical; }
  bool IsArray() const { return type() == Type::Array; }
  // The type letter of ValType(): "U", "C", "N", "D", "L", "A".
  char TypeLetter() const;

  // Accessors: the zero value of the type when the value is of another type.
  double num() const;
  const std::string& str() const;
  bool logical() const;
  Date date() const;
  ValueArray& arr();
  const ValueArray& arr() const;

  // Display width and decimals of a numeric value (-1 when not known).
  int width() const { return width_; }
  int decimals() const { return decimals_; }

  bool operator==(const Value& other) const;  // same type and exactly equal content

 private:
  std::variant<std::monostate, std::string, double, Date, bool, std::shared_ptr<ValueArray>> data_;
  int width_ = -1;
  int decimals_ = -1;
};

}  // namespace tamrel
