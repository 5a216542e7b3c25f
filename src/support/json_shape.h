// The JSON form of a typed value, as data: what the codecs read and write,
// written into the command manifest so that the page's record types are
// generated from the same definitions the native side decodes with.
//
// A form is "string", "boolean", "integer", "number", "null" or "any";
// {"nullable": F}, {"array": F}, {"map": F} (text keys), {"enum": [texts]},
// {"oneOf": [F...]} or {"record": NAME}. Each record met is described once
// in `records`: NAME -> [{"key", "required", "type"[, "alias"]}] in write order.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "support/json_value.h"

namespace tw::json {

template <class T>
Value shape_of(Value& records) {
  return Shape<T>::of(records);
}

inline Value form(const char* name) { return Value(name); }
inline Value form(const char* tag, Value inner) {
  Value out = Value::object();
  out[tag] = std::move(inner);
  return out;
}

template <size_t N>
Value enum_shape(const std::array<const char*, N>& names) {
  Value list = Value::array();
  for (const char* n : names) list.push_back(n);
  return form("enum", std::move(list));
}

template <class C, class M>
Value field_shape(const Field<C, M>& f, Value& records) {
  Value out = Value::object();
  out["key"] = f.key;
  out["required"] = f.required;
  out["type"] = shape_of<M>(records);
  if (f.alias) out["alias"] = f.alias;
  return out;
}

// A record's fields under `name`, described once; a record that holds itself
// finds its own placeholder and stops there.
template <class Fields>
Value record_shape(const std::string& name, const Fields& fields, Value& records) {
  if (!records.contains(name)) {
    records[name] = Value::array();
    Value list = Value::array();
    std::apply([&](const auto&... f) { (list.push_back(field_shape(f, records)), ...); }, fields);
    records[name] = std::move(list);
  }
  return form("record", Value(name));
}

template <>
struct Shape<std::string> {
  static Value of(Value&) { return form("string"); }
};
template <>
struct Shape<bool> {
  static Value of(Value&) { return form("boolean"); }
};
template <class T>
struct Shape<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Value of(Value&) { return form("integer"); }
};
template <>
struct Shape<double> {
  static Value of(Value&) { return form("number"); }
};
template <>
struct Shape<Value> {
  static Value of(Value&) { return form("any"); }
};
template <class T>
struct Shape<std::optional<T>> {
  static Value of(Value& r) { return form("nullable", shape_of<T>(r)); }
};
template <class T>
struct Shape<std::vector<T>> {
  static Value of(Value& r) { return form("array", shape_of<T>(r)); }
};
template <class T>
struct Shape<std::map<std::string, T>> {
  static Value of(Value& r) { return form("map", shape_of<T>(r)); }
};
template <class T>
struct Shape<T, std::enable_if_t<is_record<T>::value>> {
  static Value of(Value& r) {
    // Names of records declared outside the namespace carry it ("tw::UpdateState").
    std::string name = Record<T>::name;
    if (auto at = name.rfind("::"); at != std::string::npos) name = name.substr(at + 2);
    return record_shape(name, Record<T>::fields(), r);
  }
};

}  // namespace tw::json
