// Python objects to JsonValue and back. Both walks are recursive over outside data, so
// each level passes the interpreter's recursion guard and our own depth budget.
#include "python/convert.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fetch/spec_text.h"  // kDescriptionDepth
#include "json/writer.h"
#include "python/args.h"
#include "python/errors.h"
#include "python/pyref.h"

namespace vo::py {

namespace {

constexpr std::string_view kNumberKeyView{kNumberKey};

// Brackets one level of nesting; false with an error set when too deep.
class Level {
 public:
  Level(size_t depth, const char* where) : entered_(false) {
    if (depth >= kDescriptionDepth) {
      PyErr_Format(PyExc_ValueError, "nesting deeper than %zu levels%s", kDescriptionDepth, where);
      return;
    }
    entered_ = Py_EnterRecursiveCall(where) == 0;
  }
  ~Level() {
    if (entered_) Py_LeaveRecursiveCall();
  }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  bool entered_;
};

constexpr const char* kToJson = " while converting a Python object to JSON";
constexpr const char* kToPython = " while converting JSON to Python objects";

// The bounds of the integers a document may hold: the signed and the unsigned 128-bit
// ranges together. Made once and kept, like the type objects.
PyObject* g_int_min = nullptr;
PyObject* g_int_max = nullptr;

bool int_bounds() {
  if (g_int_min == nullptr) g_int_min = PyLong_FromString("-170141183460469231731687303715884105728", nullptr, 10);
  if (g_int_max == nullptr) g_int_max = PyLong_FromString("340282366920938463463374607431768211455", nullptr, 10);
  return g_int_min != nullptr && g_int_max != nullptr;
}

// int's own comparison, so that a subclass cannot change the outcome.
int int_compare(PyObject* a, PyObject* b, int op) {
  PyRef r(PyLong_Type.tp_richcompare(a, b, op));
  if (!r) return -1;
  return PyObject_IsTrue(r.get());
}

bool int_to_json(PyObject* obj, JsonValue& out) {
  int overflow = 0;
  const long long small = PyLong_AsLongLongAndOverflow(obj, &overflow);
  if (small == -1 && PyErr_Occurred()) return false;
  if (overflow == 0) {
    out = JsonValue::from_int(small);
    return true;
  }
  if (!int_bounds()) return false;
  const int below = int_compare(obj, g_int_min, Py_LT);
  const int above = below == 0 ? int_compare(obj, g_int_max, Py_GT) : 0;
  if (below < 0 || above < 0) return false;
  if (below == 1 || above == 1) {
    PyErr_SetString(PyExc_OverflowError, "int too big to convert");
    return false;
  }
  // int's own decimal form, whatever a subclass's __repr__ says.
  PyRef text(PyLong_Type.tp_repr(obj));
  std::string digits;
  if (!text || !str_text(text.get(), digits)) return false;
  if (!JsonValue::number_from_text(digits, out)) {
    raise_panic("the decimal text of an int is not a JSON number: " + digits);
    return false;
  }
  return true;
}

bool float_to_json(double v, JsonValue& out) {
  if (!std::isfinite(v)) {
    out = JsonValue();
    return true;
  }
  std::string text = shortest_double_text(v, ExponentStyle::Unsigned);
  // An integral value keeps a fraction, as Python writes floats.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  if (!JsonValue::number_from_text(text, out)) {
    raise_panic("the shortest text of a float is not a JSON number: " + text);
    return false;
  }
  return true;
}

bool to_json(PyObject* obj, JsonValue& out, size_t depth);

// A mapping whose first key is the number key: its value must be a str holding a JSON
// number, which becomes the number's text unchanged.
bool number_from_mapping_value(PyObject* value, JsonValue& out) {
  if (!PyUnicode_Check(value)) {
    set_error(PyExc_Exception, "invalid type: " + type_name(value) + ", expected a JSON number as text under \"" +
                                   std::string(kNumberKeyView) + "\"");
    return false;
  }
  std::string text;
  if (!str_text(value, text)) return false;
  if (!JsonValue::number_from_text(text, out)) {
    set_error(PyExc_Exception, "invalid number: \"" + text + "\"");
    return false;
  }
  return true;
}

bool key_text(PyObject* key, std::string& out) {
  if (!PyUnicode_Check(key)) {
    set_error(PyExc_TypeError, "unexpected type: " + wrong_type_text(key, "str"));
    return false;
  }
  return str_text(key, out);
}

// Adds (key, value) to the members being collected; `first` tells whether it is the
// mapping's first entry, where the number key changes the meaning of the whole mapping.
enum class Entry { Member, Number, Failed };

Entry add_entry(PyObject* key, PyObject* value, bool first, JsonObject& members, JsonValue& number,
                size_t depth) {
  std::string name;
  if (!key_text(key, name)) return Entry::Failed;
  if (first && name == kNumberKeyView) {
    return number_from_mapping_value(value, number) ? Entry::Number : Entry::Failed;
  }
  JsonValue converted;
  if (!to_json(value, converted, depth + 1)) return Entry::Failed;
  members.emplace_back(std::move(name), std::move(converted));
  return Entry::Member;
}

bool dict_to_json(PyObject* dict, JsonValue& out, size_t depth) {
  JsonObject members;
  // Converting a value can run Python code that changes the dict; the walk stays within
  // the entries present at the start and holds its own references.
  const Py_ssize_t initial = PyDict_GET_SIZE(dict);
  members.reserve(static_cast<size_t>(initial));
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  for (Py_ssize_t n = 0; n < initial && PyDict_Next(dict, &pos, &key, &value); ++n) {
    PyRef k = PyRef::borrow(key);
    PyRef v = PyRef::borrow(value);
    switch (add_entry(k.get(), v.get(), n == 0, members, out, depth)) {
      case Entry::Failed: return false;
      case Entry::Number: return true;
      case Entry::Member: break;
    }
  }
  out = JsonValue(std::move(members));
  return true;
}

bool items_to_json(PyObject* items, JsonValue& out, size_t depth) {
  JsonObject members;
  const Py_ssize_t count = PyList_GET_SIZE(items);
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* pair = PyList_GET_ITEM(items, i);
    if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
      PyErr_SetString(PyExc_TypeError, "mapping items must be (key, value) pairs");
      return false;
    }
    switch (add_entry(PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1), i == 0, members, out, depth)) {
      case Entry::Failed: return false;
      case Entry::Number: return true;
      case Entry::Member: break;
    }
  }
  out = JsonValue(std::move(members));
  return true;
}

bool list_to_json(PyObject* list, JsonValue& out, size_t depth) {
  JsonArray elements;
  // A list that grows while its elements are converted is read up to its first length.
  const Py_ssize_t initial = PyList_GET_SIZE(list);
  elements.reserve(static_cast<size_t>(initial));
  for (Py_ssize_t i = 0; i < initial && i < PyList_GET_SIZE(list); ++i) {
    PyRef item = PyRef::borrow(PyList_GET_ITEM(list, i));
    JsonValue converted;
    if (!to_json(item.get(), converted, depth + 1)) return false;
    elements.push_back(std::move(converted));
  }
  out = JsonValue(std::move(elements));
  return true;
}

bool tuple_to_json(PyObject* tuple, JsonValue& out, size_t depth) {
  JsonArray elements;
  const Py_ssize_t count = PyTuple_GET_SIZE(tuple);
  elements.reserve(static_cast<size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    JsonValue converted;
    if (!to_json(PyTuple_GET_ITEM(tuple, i), converted, depth + 1)) return false;
    elements.push_back(std::move(converted));
  }
  out = JsonValue(std::move(elements));
  return true;
}

// A set, in its iteration order; a subclass whose iterator yields more than the set's
// size is read up to that size.
bool set_to_json(PyObject* set, JsonValue& out, size_t depth) {
  const Py_ssize_t size = PySet_GET_SIZE(set);
  PyRef iterator(PyObject_GetIter(set));
  if (!iterator) return false;
  JsonArray elements;
  elements.reserve(static_cast<size_t>(size));
  for (Py_ssize_t n = 0; n < size; ++n) {
    PyRef item(PyIter_Next(iterator.get()));
    if (!item) break;
    JsonValue converted;
    if (!to_json(item.get(), converted, depth + 1)) return false;
    elements.push_back(std::move(converted));
  }
  if (PyErr_Occurred()) return false;
  out = JsonValue(std::move(elements));
  return true;
}

// A Sequence read by length and index, so that the walk is bounded by its length.
bool sequence_to_json(PyObject* seq, JsonValue& out, size_t depth) {
  const Py_ssize_t count = PyObject_Size(seq);
  if (count < 0) return false;
  JsonArray elements;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyRef item(PySequence_GetItem(seq, i));
    if (!item) return false;
    JsonValue converted;
    if (!to_json(item.get(), converted, depth + 1)) return false;
    elements.push_back(std::move(converted));
  }
  out = JsonValue(std::move(elements));
  return true;
}

// 1: obj is an instance of collections.abc.<name>; 0: it is not; -1: error.
int is_abc_instance(PyObject* obj, const char* name) {
  PyRef module(PyImport_ImportModule("collections.abc"));
  if (!module) return -1;
  PyRef abc(PyObject_GetAttrString(module.get(), name));
  if (!abc) return -1;
  return PyObject_IsInstance(obj, abc.get());
}

bool dataclass_to_json(PyObject* obj, JsonValue& out, size_t depth) {
  PyRef module(PyImport_ImportModule("dataclasses"));
  if (!module) return false;
  PyRef fields(PyObject_CallMethod(module.get(), "fields", "O", obj));
  if (!fields) return false;
  PyRef sequence(PySequence_Fast(fields.get(), "dataclass fields must be a sequence"));
  if (!sequence) return false;
  JsonObject members;
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence.get());
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyRef name(PyObject_GetAttrString(PySequence_Fast_GET_ITEM(sequence.get(), i), "name"));
    if (!name) return false;
    std::string text;
    if (!key_text(name.get(), text)) return false;
    PyRef value(PyObject_GetAttr(obj, name.get()));
    if (!value) return false;
    JsonValue converted;
    if (!to_json(value.get(), converted, depth + 1)) return false;
    members.emplace_back(std::move(text), std::move(converted));
  }
  out = JsonValue(std::move(members));
  return true;
}

bool to_json(PyObject* obj, JsonValue& out, size_t depth) {
  if (obj == Py_None) {
    out = JsonValue();
    return true;
  }
  if (PyBool_Check(obj)) {
    out = JsonValue(obj == Py_True);
    return true;
  }
  if (PyLong_Check(obj)) return int_to_json(obj, out);
  if (PyUnicode_Check(obj)) {
    std::string text;
    if (!str_text(obj, text)) return false;
    out = JsonValue(std::move(text));
    return true;
  }
  if (PyFloat_Check(obj)) return float_to_json(PyFloat_AS_DOUBLE(obj), out);
  if (PyBytes_Check(obj) || PyByteArray_Check(obj)) {
    PyErr_SetString(PyExc_Exception, "invalid type: byte array, expected any valid JSON value");
    return false;
  }

  // A number dict stands for a number, one level deeper than the number itself: it is
  // read before the depth check, so that a document at the depth limit comes back.
  if (PyDict_Check(obj) && PyDict_GET_SIZE(obj) > 0) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    if (PyDict_Next(obj, &pos, &key, &value) && PyUnicode_Check(key) &&
        PyUnicode_CompareWithASCIIString(key, kNumberKey) == 0) {
      PyRef held = PyRef::borrow(value);
      return number_from_mapping_value(held.get(), out);
    }
  }

  // Containers from here on.
  Level level(depth, kToJson);
  if (!level) return false;
  if (PyList_Check(obj)) return list_to_json(obj, out, depth);
  if (PyTuple_Check(obj)) return tuple_to_json(obj, out, depth);
  if (PyDict_Check(obj)) return dict_to_json(obj, out, depth);
  if (PyAnySet_Check(obj)) return set_to_json(obj, out, depth);
  int is = is_abc_instance(obj, "Sequence");
  if (is < 0) return false;
  if (is == 1) return sequence_to_json(obj, out, depth);
  is = is_abc_instance(obj, "Mapping");
  if (is < 0) return false;
  if (is == 1) {
    PyRef items(PyMapping_Items(obj));
    if (!items) return false;
    return items_to_json(items.get(), out, depth);
  }
  is = PyObject_HasAttrString(obj, "__dataclass_fields__");
  if (is == 1) return dataclass_to_json(obj, out, depth);
  set_error(PyExc_TypeError, "unsupported type " + type_name(obj));
  return false;
}

PyObject* str_object(const std::string& text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

PyObject* to_python(const JsonValue& value, PyObject* number_key, size_t depth) {
  switch (value.type()) {
    case JsonType::Null: Py_RETURN_NONE;
    case JsonType::Boolean: return PyBool_FromLong(value.as_bool());
    case JsonType::String: return str_object(value.as_string());
    case JsonType::Number: {
      PyRef dict(PyDict_New());
      PyRef text(str_object(value.as_number().text));
      if (!dict || !text || PyDict_SetItem(dict.get(), number_key, text.get()) < 0) return nullptr;
      return dict.release();
    }
    case JsonType::Array: {
      Level level(depth, kToPython);
      if (!level) return nullptr;
      const JsonArray& elements = value.as_array();
      PyRef list(PyList_New(static_cast<Py_ssize_t>(elements.size())));
      if (!list) return nullptr;
      for (size_t i = 0; i < elements.size(); ++i) {
        PyObject* item = to_python(elements[i], number_key, depth + 1);
        if (item == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
      }
      return list.release();
    }
    case JsonType::Object: {
      Level level(depth, kToPython);
      if (!level) return nullptr;
      PyRef dict(PyDict_New());
      if (!dict) return nullptr;
      for (const JsonMember& member : value.as_object()) {
        PyRef key(str_object(member.first));
        if (!key) return nullptr;
        PyRef item(to_python(member.second, number_key, depth + 1));
        if (!item || PyDict_SetItem(dict.get(), key.get(), item.get()) < 0) return nullptr;
      }
      return dict.release();
    }
  }
  return raise_panic("a JSON value of no known type");
}

}  // namespace

bool python_to_json_value(PyObject* obj, JsonValue& out) { return to_json(obj, out, 0); }

PyObject* json_value_to_python(const JsonValue& value) {
  PyRef number_key(PyUnicode_FromString(kNumberKey));
  if (!number_key) return nullptr;
  return to_python(value, number_key.get(), 0);
}

}  // namespace vo::py
