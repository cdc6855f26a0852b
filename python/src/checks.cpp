// checks.cpp -- the six conformity checks, run on the revision-1 view of a
// file of the model.
//
// Each result goes to the Python layer as it is: name, level, description,
// count of breaches, the locations kept (the first nine) and the report
// text; the Python layer reads the locations into structured values.
// The validator, which runs these six among its rules, is validate.cpp.
#include "core.h"

#include <oibridge.h>
#include <oicheck.h>

namespace oipy {

namespace {

struct Check {
  const char *name;
  oi_breach_level (*run)(oi_fits *, oi_check_result *);
};

const Check kChecks[] = {
    {"unique_targets", check_unique_targets},
    {"targets_present", check_targets_present},
    {"elements_present", check_elements_present},
    {"flagging", check_flagging},
    {"t3amp", check_t3amp},
    {"waveorder", check_waveorder},
};

py::list check(const File &f) {
  STATUS status = 0;
  struct Result {
    const char *name;
    int level;
    std::string description, report;
    bool hasDescription, hasReport;
    int count;
    std::vector<std::string> locations;
  };
  std::vector<Result> results;
  {
    Capture cap(true);
    run_without_gil(*f.state, [&](oi_file *model) {
      oi_fits oi = {};
      std::unique_ptr<oi_fits, decltype(&free_oi_fits)> owned(&oi, &free_oi_fits);
      oi_file_to_oi_fits(model, &oi, &status);
      if (status) return;
      for (const Check &c : kChecks) {
        oi_check_result r;
        const oi_breach_level level = c.run(&oi, &r);
        std::unique_ptr<oi_check_result, decltype(&free_check_result)> held(&r,
                                                                            &free_check_result);
        Result out{c.name, static_cast<int>(level), "", "", r.description != nullptr,
                   false, r.numBreach, {}};
        if (r.description) out.description = r.description;
        for (const char *loc : r.location)
          if (loc) out.locations.emplace_back(loc);
        if (const char *text = format_check_result(&r)) {
          out.report = text;
          out.hasReport = true;
        }
        results.push_back(std::move(out));
      }
    });
    cap.conclude(status, "File.check()", filename_of(*f.state), f.state->name);
  }
  py::list out;
  for (const Result &r : results) {
    py::list locations;
    for (const std::string &l : r.locations) locations.append(latin1(l.c_str()));
    out.append(py::make_tuple(r.name, r.level,
                              r.hasDescription ? py::object(latin1(r.description.c_str()))
                                               : py::none(),
                              r.count, locations,
                              r.hasReport ? py::object(latin1(r.report.c_str())) : py::none()));
  }
  return out;
}

}  // namespace

void bind_checks(py::module_ &m, py::class_<File> &file) {
  file.def("check", &check);
  py::list levels;
  for (const char *text : oi_breach_level_desc) levels.append(text);
  m.attr("LEVEL_TEXTS") = py::tuple(levels);
}

}  // namespace oipy
