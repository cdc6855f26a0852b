// transform.cpp -- merge, filter, convert and fix (oitransform.h): new
// files made from files, and the log of what each call did.
//
// A thin layer, as the rest of the extension: the Python layer hands over
// the options and criteria already sorted out, they are set on the
// library's handles, the call is made, and its new file comes back as an
// editable File beside its log as tuples (id, text, input or None).  The
// library judges the values (an unknown keyword, a range the wrong way
// round, a conversion that lacks a value); its refusal becomes an
// oiexchange.Error through the usual capture.
#include "core.h"

#include <oitransform.h>
#include <pybind11/stl.h>

namespace oipy {

namespace {

struct Free {
  void operator()(oi_transform_log *l) const { oi_transform_log_free(l); }
  void operator()(oi_convert_options *o) const { oi_convert_options_free(o); }
  void operator()(oi_merge_options *o) const { oi_merge_options_free(o); }
  void operator()(oi_fix_options *o) const { oi_fix_options_free(o); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// Keyword values (KEY, VALUE) and FOV, FOVTYPE (both None, or both given)
// of a conversion to revision 2.
using Keys = std::vector<std::pair<std::string, std::string>>;

template <class T>
T *made(T *handle) {
  if (!handle) throw std::bad_alloc();
  return handle;
}

// The conversion options of the values, status set when the library
// refuses one (its reason among the capture's reports).
Owned<oi_convert_options> convert_options(const Keys &keys, py::object fov, py::object fovtype,
                                          STATUS *pStatus) {
  Owned<oi_convert_options> o(made(oi_convert_options_new()));
  for (const auto &k : keys) {
    refuse_nul(k.first, "a keyword name");
    refuse_nul(k.second, "the value of " + k.first);
  }
  const std::string type = fov.is_none() ? std::string() : fovtype.cast<std::string>();
  refuse_nul(type, "a FOVTYPE");
  for (const auto &k : keys) oi_convert_options_set_key(o.get(), k.first.c_str(), k.second.c_str(), pStatus);
  if (!fov.is_none())
    oi_convert_options_set_fov(o.get(), fov.cast<double>(), type.c_str(), pStatus);
  return o;
}

// What a call returns: the new file, editable, and its log.
py::tuple result(FilePtr state, const oi_transform_log *log) {
  py::list entries;
  for (int i = 0, n = oi_transform_log_count(log); i < n; ++i) {
    const int input = oi_transform_log_input(log, i);
    entries.append(py::make_tuple(latin1(oi_transform_log_id(log, i)),
                                  latin1(oi_transform_log_text(log, i)),
                                  input < 0 ? py::object(py::none()) : py::int_(input)));
  }
  return py::make_tuple(File{std::move(state)}, entries);
}

// Runs call(&status) on the models of files, under a capture, and returns
// its result; action names it in errors.  The inputs' arrays may have been
// written through: the library is told first.
template <class Call>
py::tuple transform(const std::vector<File> &files, const char *action, const char *name,
                    oi_transform_log *log, STATUS status, Capture &cap, Call &&call) {
  oi_file *out = nullptr;
  if (!status) {
    // Many files, or a wide one, take a while; the GIL is not needed.
    std::vector<FileState *> states;
    for (const File &f : files) states.push_back(f.state.get());
    out = run_without_gil(std::move(states), [&] { return call(&status); });
  }
  if (!out && !status) status = MEMORY_ALLOCATION;
  std::unique_ptr<oi_file, decltype(&oi_file_free)> owned(out, &oi_file_free);
  // One input names itself in errors; several do not.
  const bool one = files.size() == 1;
  cap.conclude(status, action, one ? filename_of(*files[0].state) : py::none(),
               one ? files[0].state->name : std::string());
  FilePtr state = std::make_shared<FileState>(owned.get(), true, name);
  owned.release();
  return result(std::move(state), log);
}

py::tuple merge(const std::vector<File> &files, py::object tolerance, const Keys &keys,
                py::object fov, py::object fovtype) {
  if (files.empty()) throw py::value_error("a merge takes one file or more");
  if (files.size() > static_cast<std::size_t>(INT32_MAX)) throw py::value_error("too many files");
  Owned<oi_transform_log> log(made(oi_transform_log_new()));
  Owned<oi_merge_options> o(made(oi_merge_options_new()));
  STATUS status = 0;
  Capture cap;
  if (!tolerance.is_none()) oi_merge_options_set_tolerance(o.get(), tolerance.cast<double>(), &status);
  Owned<oi_convert_options> c = convert_options(keys, fov, fovtype, &status);
  oi_merge_options_set_convert(o.get(), c.get(), &status);
  oi_merge_options_set_log(o.get(), log.get());
  std::vector<const oi_file *> models;
  for (const File &f : files) models.push_back(f.state->model());
  return transform(files, "merge", "<merged file>", log.get(), status, cap, [&](STATUS *s) {
    return oi_merge(models.data(), static_cast<int>(models.size()), o.get(), s);
  });
}

py::tuple filter(const File &f, const CriteriaNames &names, const CriteriaRanges &ranges,
                 int flagged) {
  Owned<oi_transform_log> log(made(oi_transform_log_new()));
  STATUS status = 0;
  Capture cap;
  CriteriaPtr c = make_criteria(names, ranges, flagged, &status);
  oi_filter_criteria_set_log(c.get(), log.get());
  const oi_file *model = f.state->model();
  return transform({f}, "File.filter", "<filtered file>", log.get(), status, cap,
                   [&](STATUS *s) { return oi_filter(model, c.get(), s); });
}

py::tuple convert(const File &f, int revision, bool lossy, const Keys &keys, py::object fov,
                  py::object fovtype) {
  Owned<oi_transform_log> log(made(oi_transform_log_new()));
  STATUS status = 0;
  Capture cap;
  Owned<oi_convert_options> o = convert_options(keys, fov, fovtype, &status);
  oi_convert_options_set_lossy(o.get(), lossy);
  oi_convert_options_set_log(o.get(), log.get());
  const oi_file *model = f.state->model();
  return transform({f}, "File.convert", "<converted file>", log.get(), status, cap,
                   [&](STATUS *s) { return oi_convert(model, revision, o.get(), s); });
}

py::tuple fix(const File &f, const Keys &keys, py::object fov, py::object fovtype) {
  Owned<oi_transform_log> log(made(oi_transform_log_new()));
  Owned<oi_fix_options> o(made(oi_fix_options_new()));
  STATUS status = 0;
  Capture cap;
  Owned<oi_convert_options> c = convert_options(keys, fov, fovtype, &status);
  oi_fix_options_set_convert(o.get(), c.get(), &status);
  oi_fix_options_set_log(o.get(), log.get());
  const oi_file *model = f.state->model();
  return transform({f}, "File.fix", "<fixed file>", log.get(), status, cap,
                   [&](STATUS *s) { return oi_fix(model, o.get(), s); });
}

}  // namespace

CriteriaPtr make_criteria(const CriteriaNames &names, const CriteriaRanges &ranges,
                          int flagged, STATUS *pStatus) {
  for (const auto &n : names)
    for (const std::string &name : std::get<1>(n)) refuse_nul(name, "a name to select by");
  CriteriaPtr c(made(oi_filter_criteria_new()), &oi_filter_criteria_free);
  for (const auto &n : names) {
    const auto which = static_cast<oi_filter_criterion>(std::get<0>(n));
    for (const std::string &name : std::get<1>(n))
      oi_filter_criteria_add_name(c.get(), which, name.c_str(), pStatus);
    oi_filter_criteria_negate(c.get(), which, std::get<2>(n), pStatus);
  }
  for (const auto &r : ranges) {
    const auto which = static_cast<oi_filter_criterion>(std::get<0>(r));
    oi_filter_criteria_set_range(c.get(), which, std::get<1>(r), std::get<2>(r), pStatus);
    oi_filter_criteria_negate(c.get(), which, std::get<3>(r), pStatus);
  }
  oi_filter_criteria_set_flagged(c.get(), flagged != 0);
  oi_filter_criteria_negate(c.get(), OI_FILTER_FLAGGED, flagged == 2, pStatus);
  return c;
}

void bind_transform(py::module_ &m, py::class_<File> &file) {
  m.def("merge", &merge, py::arg("files"), py::arg("tolerance"), py::arg("keys"), py::arg("fov"),
        py::arg("fovtype"));
  file.def("filter", &filter, py::arg("names"), py::arg("ranges"), py::arg("flagged"))
      .def("convert", &convert, py::arg("revision"), py::arg("lossy"), py::arg("keys"),
           py::arg("fov"), py::arg("fovtype"))
      .def("fix", &fix, py::arg("keys"), py::arg("fov"), py::arg("fovtype"));
  // The criteria by their number in oi_filter_criterion.
  m.attr("FILTER_CRITERIA") = py::make_tuple("target", "insname", "arrname", "mjd",
                                             "wavelength", "baseline", "flagged");
}

}  // namespace oipy
