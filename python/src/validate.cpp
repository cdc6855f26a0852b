// validate.cpp -- the validator (oivalidate.h): every rule of revisions 1
// and 2 applied to a file, each breach located, and the table of rules.
//
// A thin layer, as the rest of the extension: a profile is made from its
// name and the caller's overrides, the file validated, and the report kept
// as the library made it (for its text and JSON) beside its breaches as
// tuples, which the Python layer makes into Breach values.  Unknown
// profiles and rule ids are the library's to judge; its refusal becomes a
// ValueError through the usual capture.
#include "core.h"

#include <oivalidate.h>
#include <pybind11/stl.h>

#include <cstdlib>
#include <cstring>

namespace oipy {

namespace {

using ProfilePtr = std::unique_ptr<oi_profile, decltype(&oi_profile_free)>;

// The report of one validation, bound as _core.Report.  It shares nothing
// with the file it came from.
struct Report {
  std::shared_ptr<oi_report> report;
};

py::object text_or_none(const char *s) { return s ? py::object(latin1(s)) : py::none(); }

// Where a field does not apply the library gives -1, 0 or NULL: None here.
py::object positive_or_none(std::int64_t v) { return v > 0 ? py::object(py::int_(v)) : py::none(); }

// The fields of a Breach, in its order: HDU, card, row and channel as
// their numbers from 1 (the primary HDU is 1), as the reports give them.
py::tuple breach_tuple(const oi_breach *b) {
  return py::make_tuple(latin1(oi_breach_rule(b)), static_cast<int>(oi_breach_severity(b)),
                        positive_or_none(oi_breach_hdu_number(b)),
                        text_or_none(oi_breach_extname(b)),
                        positive_or_none(oi_breach_extver(b)),
                        positive_or_none(oi_breach_card(b)),
                        text_or_none(oi_breach_column(b)), positive_or_none(oi_breach_row(b)),
                        positive_or_none(oi_breach_channel(b)),
                        text_or_none(oi_breach_found(b)), text_or_none(oi_breach_expected(b)),
                        latin1(oi_breach_message(b)));
}

// A profile by name with the overrides (rule id, severity) applied in
// order.
ProfilePtr make_profile(const std::string &name,
                        const std::vector<std::pair<std::string, int>> &overrides,
                        std::int64_t limit, std::int64_t perRule) {
  STATUS status = 0;
  Capture cap;
  ProfilePtr p(oi_profile_new(name.c_str(), &status), &oi_profile_free);
  for (const auto &o : overrides)
    oi_profile_set_severity(p.get(), o.first.c_str(), static_cast<oi_severity>(o.second),
                            &status);
  if (!status) {
    oi_profile_set_limit(p.get(), limit);
    oi_profile_set_rule_limit(p.get(), perRule);
  }
  // A profile is no file: its errors name none.
  cap.conclude(status, "File.validate", py::none(), std::string());
  return p;
}

Report validate(const File &f, const std::string &profile,
                const std::vector<std::pair<std::string, int>> &overrides, std::int64_t limit,
                std::int64_t perRule) {
  if (limit < 0) throw py::value_error("File.validate: limit is 0 (keep every breach) or a number to keep");
  if (perRule < 0)
    throw py::value_error("File.validate: max_per_rule is 0 (keep every breach) or a number to keep a rule");
  ProfilePtr p = make_profile(profile, overrides, limit, perRule);
  STATUS status = 0;
  std::shared_ptr<oi_report> r;
  {
    // The six checks among the rules run on the revision-1 view, which
    // names a missing OI_ARRAY or OI_WAVELENGTH with a GLib warning.
    Capture cap(true);
    oi_report *made = run_without_gil(
        *f.state, [&](oi_file *model) { return oi_validate(model, p.get(), &status); });
    r.reset(made, &oi_report_free);
    if (!r && !status) status = MEMORY_ALLOCATION;
    cap.conclude(status, "File.validate", filename_of(*f.state), f.state->name);
  }
  return Report{std::move(r)};
}

py::list breaches(const Report &r) {
  const std::int64_t n = oi_report_breach_count(r.report.get());
  py::list out(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i)
    out[static_cast<std::size_t>(i)] = breach_tuple(oi_report_breach(r.report.get(), i));
  return out;
}

// The report as text or JSON, naming filename (bytes, or None).  The
// library keeps the valid UTF-8 of the name and escapes every other byte
// outside ASCII.
py::str format(const Report &r, int format, py::object filename) {
  std::string name;
  if (!filename.is_none()) name = py::bytes(filename);
  if (name.find('\0') != std::string::npos)
    throw py::value_error("a file name cannot hold a NUL character");
  STATUS status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(nullptr, &std::free);
  {
    Capture cap;
    text.reset(oi_report_format(r.report.get(), format,
                                filename.is_none() ? nullptr : name.c_str(), &status));
    if (!text && !status) status = MEMORY_ALLOCATION;
    cap.conclude(status, "Report.to_text", py::none(), std::string());
  }
  PyObject *s = PyUnicode_DecodeUTF8(text.get(), static_cast<Py_ssize_t>(std::strlen(text.get())),
                                     "surrogateescape");
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

py::list rules() {
  py::list out;
  for (int i = 0, n = oi_rule_count(); i < n; ++i)
    out.append(py::make_tuple(latin1(oi_rule_id(i)), static_cast<int>(oi_rule_severity(i)),
                              static_cast<int>(oi_rule_lenient_severity(i)),
                              static_cast<int>(oi_rule_revisions(i)), latin1(oi_rule_text(i)),
                              latin1(oi_rule_why(i)), latin1(oi_rule_basis(i))));
  return out;
}

}  // namespace

void bind_validate(py::module_ &m, py::class_<File> &file) {
  file.def("validate", &validate, py::arg("profile"), py::arg("overrides"), py::arg("limit"),
           py::arg("max_per_rule"));
  py::class_<Report>(m, "Report", "The validator's report of one file.")
      .def_property_readonly("revision",
                             [](const Report &r) { return oi_report_revision(r.report.get()); })
      .def_property_readonly("counts",
                             [](const Report &r) {
                               py::list out;
                               for (int s = OI_SEVERITY_NOTE; s <= OI_SEVERITY_NOT_FITS; ++s)
                                 out.append(oi_report_count(r.report.get(),
                                                            static_cast<oi_severity>(s)));
                               return py::tuple(out);
                             })
      .def_property_readonly("worst",
                             [](const Report &r) {
                               return static_cast<int>(oi_report_worst(r.report.get()));
                             })
      .def("breaches", &breaches)
      .def("rule_counts",
           [](const Report &r) {
             py::dict out;
             for (int i = 0, n = oi_rule_count(); i < n; ++i)
               if (const std::int64_t k = oi_report_rule_count(r.report.get(), i))
                 out[latin1(oi_rule_id(i))] = k;
             return out;
           })
      .def("format", &format, py::arg("format"), py::arg("filename"));
  m.def("rules", &rules);
  py::list names;
  for (int s = OI_SEVERITY_OFF; s <= OI_SEVERITY_NOT_FITS; ++s)
    names.append(oi_severity_name(static_cast<oi_severity>(s)));
  m.attr("SEVERITY_NAMES") = py::tuple(names);  // from OFF (-1) to NOT_FITS
  m.attr("FORMAT_TEXT") = OI_FORMAT_TEXT;
  m.attr("FORMAT_JSON") = OI_FORMAT_JSON;
}

}  // namespace oipy
