// header.cpp -- header cards as the model keeps them, and their edits.
//
// The cards go to the Python layer as they are (keyword, value type, value
// text, comment, the 80 characters), which makes the typed values and the
// mapping astropy users expect; edits go through the model's setters, which
// refuse a structural keyword or a value a card cannot hold whole.
#include "core.h"

#include <cstring>

namespace oipy {

// Latin-1 maps each byte to one character, so no byte in a header can make the decoding fail. Null
// is given as an empty string, which lets callers pass on an optional text unchecked.
py::str latin1(const char *s) {
  if (!s) s = "";
  PyObject *o = PyUnicode_DecodeLatin1(s, static_cast<Py_ssize_t>(std::strlen(s)), nullptr);
  if (!o) throw py::error_already_set();
  // The decoder returned a new reference; stealing it hands over that reference, where borrowing
  // would add a second one that nobody drops.
  return py::reinterpret_steal<py::str>(o);
}

// The model takes C strings, which end at the first NUL: "AB\0CD" would arrive as "AB". Callers
// check before the edit starts, so a refused text changes nothing.
void refuse_nul(const std::string &text, const std::string &what) {
  if (text.find('\0') != std::string::npos)
    throw py::value_error(what + " cannot hold a NUL character");
}

namespace {

py::list cards(const Hdu &h) {
  const oi_hdu *p = h.get();
  const int n = oi_hdu_card_count(p);
  // The list is created at its final length and filled by index, so each slot must be assigned.
  py::list out(n);
  for (int i = 0; i < n; ++i)
    out[static_cast<std::size_t>(i)] = py::make_tuple(
        latin1(oi_hdu_card_keyword(p, i)), static_cast<int>(oi_hdu_card_type(p, i)),
        latin1(oi_hdu_card_value(p, i)), latin1(oi_hdu_card_comment(p, i)),
        latin1(oi_hdu_card(p, i)));
  return out;
}

// Runs one edit of the HDU's header (body(hdu, &status)).
template <class Edit>
void edit(const Hdu &h, const char *action, Edit &&body) {
  // A removed HDU or a read-only file raises here, before run_edit() is entered.
  oi_hdu *p = h.get_editable();
  run_edit(*h.state, action, [&](STATUS *s) { body(p, s); });
}

void set_key(const Hdu &h, const std::string &key, py::handle value, py::object comment) {
  refuse_nul(key, "a keyword name");
  std::string commentText;
  // Stays null when the comment is None, which the setters can tell from an empty one. Otherwise
  // it points into commentText, which must therefore outlive the edit calls below.
  const char *c = nullptr;
  if (!comment.is_none()) {
    commentText = comment.cast<std::string>();
    refuse_nul(commentText, "the comment of " + key);
    c = commentText.c_str();
  }
  const std::string action = call_name("Header.set", key);
  // This test has to come before the one for int: in Python bool is a subclass of int, so True
  // would otherwise be stored as the number 1.
  if (PyBool_Check(value.ptr())) {
    const int v = value.ptr() == Py_True;
    edit(h, action.c_str(), [&](oi_hdu *p, STATUS *s) {
      oi_hdu_set_key_logical(p, key.c_str(), v, c, s);
    });
  } else if (PyLong_Check(value.ptr())) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    // Too large a value sets the overflow flag without a Python exception: 2**63 is refused here,
    // while 2**63 - 1 passes.
    if (overflow) throw py::value_error("the value of " + key + " does not fit 64 bits");
    // -1 is both a valid value and the error mark, so only a pending exception tells them apart.
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    edit(h, action.c_str(), [&](oi_hdu *p, STATUS *s) {
      oi_hdu_set_key_int(p, key.c_str(), static_cast<int64_t>(v), c, s);
    });
  } else if (PyFloat_Check(value.ptr())) {
    const double v = PyFloat_AsDouble(value.ptr());
    edit(h, action.c_str(), [&](oi_hdu *p, STATUS *s) {
      oi_hdu_set_key_double(p, key.c_str(), v, c, s);
    });
  } else if (PyUnicode_Check(value.ptr())) {
    const std::string v = value.cast<std::string>();
    refuse_nul(v, "the value of " + key);
    edit(h, action.c_str(), [&](oi_hdu *p, STATUS *s) {
      oi_hdu_set_key_string(p, key.c_str(), v.c_str(), c, s);
    });
  } else {
    // None and containers end up here; there is no conversion by way of str().
    throw py::type_error("a header value is a bool, int, float or str, not " +
                         std::string(Py_TYPE(value.ptr())->tp_name));
  }
}

}  // namespace

void bind_header(py::class_<Hdu> &hdu) {
  hdu.def("cards", &cards)
      .def_property_readonly("edits", [](const Hdu &h) { return h.state->edits; })
      .def("set_key", &set_key, py::arg("key"), py::arg("value"), py::arg("comment"))
      .def(
          "remove_key",
          [](const Hdu &h, const std::string &key) {
            refuse_nul(key, "a keyword name");
            // The temporary string from call_name() lives until the end of the full statement, so
            // its c_str() stays valid throughout the edit.
            edit(h, call_name("Header.remove", key).c_str(),
                 [&](oi_hdu *p, STATUS *s) { oi_hdu_remove_key(p, key.c_str(), s); });
          },
          py::arg("key"))
      .def(
          "append_card",
          [](const Hdu &h, const std::string &card, const std::string &call) {
            // The caller supplies the name of the call for the error report, since here there is
            // no keyword to build one from.
            refuse_nul(card, "a header card");
            edit(h, call.c_str(),
                 [&](oi_hdu *p, STATUS *s) { oi_hdu_append_card(p, card.c_str(), s); });
          },
          py::arg("card"), py::arg("call"));
}

}  // namespace oipy
