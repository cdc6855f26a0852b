// No exception crosses into C.  Every exported function of the revision-1
// API, and every function that makes a handle of the model, the validator
// or the transforms, is called with operator new made to throw at its
// first allocation, then at its second, and so on until a call completes
// untouched.  Each call must end in one of
// two ways: as if nothing had happened, or cleanly failed in the way its
// kind of function says so (MEMORY_ALLOCATION with its report, a null
// copy, a check result marked as not completed), with every block it took
// given back and every record it filled releasable.  An exception that
// escaped would end this program (the functions are noexcept).
//
// This program replaces operator new and delete for the whole process, the
// library included; it is its own executable so that no other test runs
// with them.  Leaks of malloc blocks (records, CFITSIO, GLib) are found by
// the sanitizer build, which checks after each function's sweep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "../read/read_support.h"
#include "exchange.h"
#include "oicheck.h"
#include "oifile.h"
#include "oimodel.h"
#include "oitransform.h"
#include "oivalidate.h"
#include "sanitizer.h"
#include "test_support.h"
#include "throwing_new.h"

#if OI_UNDER_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using oitest::gInjection;
using oitest::Injection;

// Everything one call may use or fill, made afresh (unarmed) for each call
// and released when it ends, whatever the call did.
struct World {
  oitest::TempDir dir;
  // Names made before the call: the test itself must not allocate in it.
  const std::string fixture = oitest::fixture("rd_layout.fits");
  const std::string copyName = dir.file("copy.fits");
  fitsfile *in = nullptr;   // the fixture, at its primary HDU
  fitsfile *out = nullptr;  // a new file, for the table writers
  oi_fits data{};           // the fixture, read whole
  rdtest::Records rec;      // what the table readers fill
  oi_fits read{};           // read_oi_fits's dataset, zeroed
  oi_fits readLiteral{};    // oi_fits_read's dataset, zeroed
  oi_fits fresh{};          // init_oi_fits's dataset
  bool freshMade = false;
  bool dataReleased = false;
  oi_check_result result{};
  bool resultMade = false;
  // A copy made by the call (or for the call to release), and its release.
  void *copy = nullptr;
  void (*releaseCopy)(void *) = nullptr;
  char **tform = nullptr;

  World() {
    STATUS status = 0;
    read_oi_fits(fixture.c_str(), &data, &status);
    fits_open_file(&in, fixture.c_str(), READONLY, &status);
    fits_create_file(&out, dir.file("tables.fits").c_str(), &status);
    EXPECT_EQ(status, 0) << "cannot set up from " << fixture;
  }
  ~World() {
    STATUS status = 0;
    if (in) fits_close_file(in, &status);
    status = 0;
    if (out) fits_close_file(out, &status);
    if (!dataReleased) free_oi_fits(&data);
    rec.release();
    free_oi_fits(&read);
    free_oi_fits(&readLiteral);
    if (freshMade) free_oi_fits(&fresh);
    if (resultMade) free_check_result(&result);
    if (copy) {
      releaseCopy(copy);
      std::free(copy);
    }
    free_tform(tform, 3);
    fits_clear_errmsg();
  }
  World(const World &) = delete;
  World &operator=(const World &) = delete;

  template <class T>
  T *first(GList *list) {
    return list ? static_cast<T *>(list->data) : nullptr;
  }
  oi_array *anArray() { return first<oi_array>(data.arrayList); }
  oi_wavelength *aWave() { return first<oi_wavelength>(data.wavelengthList); }
  oi_vis *aVis() { return first<oi_vis>(data.visList); }
  oi_vis2 *aVis2() { return first<oi_vis2>(data.vis2List); }
  oi_t3 *aT3() { return first<oi_t3>(data.t3List); }

  template <class T, void (*Release)(T *)>
  void keep_copy(T *p) {
    copy = p;
    releaseCopy = [](void *q) { Release(static_cast<T *>(q)); };
  }
};

// How a kind of function says that it could not complete.
enum class Kind {
  Status,         // MEMORY_ALLOCATION, returned and reported under its name
  Pointer,        // a null pointer, reported under its name
  PointerStatus,  // a null pointer and MEMORY_ALLOCATION in its status,
                  // reported under its name
  Check,    // the result marked: numBreach -MEMORY_ALLOCATION
  Void,     // nothing it can say: it must complete
};

// What a call gave: its status, or whether its pointer was null, or the
// check result's count and level.
struct Outcome {
  long value = 0;
  long level = 0;
  bool operator==(const Outcome &o) const {
    return value == o.value && level == o.level;
  }
};

struct EntryPoint {
  const char *name;
  Kind kind;
  std::function<Outcome(World &)> call;
  std::function<void(World &)> prepare = nullptr;
};

Outcome status_of(STATUS status) { return {status, 0}; }
Outcome pointer_of(const void *p) { return {p ? 1 : 0, 0}; }
Outcome check_of(int numBreach, oi_breach_level level) {
  return {numBreach, static_cast<long>(level)};
}

// The first table of a kind in the fixture's dataset, and its targets.
template <class T>
const T *first_of(World &w);
template <>
const oi_array *first_of(World &w) {
  return w.anArray();
}
template <>
const oi_wavelength *first_of(World &w) {
  return w.aWave();
}
template <>
const oi_vis *first_of(World &w) {
  return w.aVis();
}
template <>
const oi_vis2 *first_of(World &w) {
  return w.aVis2();
}
template <>
const oi_t3 *first_of(World &w) {
  return w.aT3();
}
const oi_target *target_of(World &w) { return &w.data.targets; }

// A copy function, whose copy the World then releases.
template <class T, void (*Release)(T *)>
EntryPoint dup_case(const char *name, T *(*dup)(const T *),
                    const T *(*source)(World &)) {
  return {name, Kind::Pointer, [=](World &w) {
            T *p = dup(source(w));
            w.keep_copy<T, Release>(p);
            return pointer_of(p);
          }};
}

// A release function, given a copy made before the call.
template <class T, void (*Release)(T *)>
EntryPoint free_case(const char *name, T *(*dup)(const T *),
                     const T *(*source)(World &)) {
  return {name, Kind::Void,
          [](World &w) {
            Release(static_cast<T *>(w.copy));
            w.releaseCopy = [](void *) {};  // only the record itself is left
            return Outcome{};
          },
          [=](World &w) { w.keep_copy<T, Release>(dup(source(w))); }};
}

// A function that makes a handle, released by the call itself (while
// operator new counts), so that a sweep also sees the release give back
// every block the handle held.
template <class Make, class Release>
EntryPoint handle_case(const char *name, Make make, Release release) {
  return {name, Kind::Pointer, [=](World &) {
            auto *p = make();
            const Outcome o = pointer_of(p);
            release(p);
            return o;
          }};
}

// The same for a maker that takes a status.
template <class Make, class Release>
EntryPoint handle_status_case(const char *name, Make make, Release release) {
  return {name, Kind::PointerStatus, [=](World &) {
            STATUS s = 0;
            auto *p = make(&s);
            const Outcome o{p ? 1 : 0, s};
            release(p);
            return o;
          }};
}

// Each entry point with the World it needs.  The readers read the first
// table of their kind (or the one named) from the primary HDU; the writers
// append the fixture's tables to a new file; the checks and the dataset
// functions work on the fixture read whole.
std::vector<EntryPoint> entry_points() {
  using W = World;
  auto status = [](STATUS (*f)(W &, STATUS *)) {
    return [f](W &w) {
      STATUS s = 0;
      f(w, &s);
      return status_of(s);
    };
  };
  auto check = [](oi_breach_level (*f)(oi_fits *, oi_check_result *)) {
    return [f](W &w) {
      w.resultMade = true;
      const oi_breach_level level = f(&w.data, &w.result);
      return check_of(w.result.numBreach, level);
    };
  };
  return {
      // ---- Readers ----
      {"read_oi_target", Kind::Status, status([](W &w, STATUS *s) {
         return read_oi_target(w.in, &w.rec.target, s);
       })},
      {"read_oi_array", Kind::Status, status([](W &w, STATUS *s) {
         return read_oi_array(w.in, const_cast<char *>("A1"), &w.rec.array, s);
       })},
      {"read_next_oi_array", Kind::Status, status([](W &w, STATUS *s) {
         return read_next_oi_array(w.in, &w.rec.array, s);
       })},
      {"read_oi_wavelength", Kind::Status, status([](W &w, STATUS *s) {
         return read_oi_wavelength(w.in, const_cast<char *>("I1"), &w.rec.wave,
                                   s);
       })},
      {"read_next_oi_wavelength", Kind::Status, status([](W &w, STATUS *s) {
         return read_next_oi_wavelength(w.in, &w.rec.wave, s);
       })},
      {"read_next_oi_vis", Kind::Status, status([](W &w, STATUS *s) {
         return read_next_oi_vis(w.in, &w.rec.vis, s);
       })},
      {"read_next_oi_vis2", Kind::Status, status([](W &w, STATUS *s) {
         return read_next_oi_vis2(w.in, &w.rec.vis2, s);
       })},
      {"read_next_oi_t3", Kind::Status, status([](W &w, STATUS *s) {
         return read_next_oi_t3(w.in, &w.rec.t3, s);
       })},
      // ---- Writers ----
      {"make_tform", Kind::Pointer,
       [](W &w) {
         const char *templates[] = {"?D", "I", "?L"};
         w.tform = make_tform(templates, 3, 7);
         return pointer_of(w.tform);
       }},
      {"free_tform", Kind::Void,
       [](W &w) {
         free_tform(w.tform, 3);
         w.tform = nullptr;
         return Outcome{};
       },
       [](W &w) {
         const char *templates[] = {"?D", "I", "?L"};
         w.tform = make_tform(templates, 3, 7);
       }},
      {"write_oi_target", Kind::Status, status([](W &w, STATUS *s) {
         return write_oi_target(w.out, w.data.targets, s);
       })},
      {"write_oi_array", Kind::Status, status([](W &w, STATUS *s) {
         return write_oi_array(w.out, *w.anArray(), 1, s);
       })},
      {"write_oi_wavelength", Kind::Status, status([](W &w, STATUS *s) {
         return write_oi_wavelength(w.out, *w.aWave(), 1, s);
       })},
      {"write_oi_vis", Kind::Status, status([](W &w, STATUS *s) {
         return write_oi_vis(w.out, *w.aVis(), 1, s);
       })},
      {"write_oi_vis2", Kind::Status, status([](W &w, STATUS *s) {
         return write_oi_vis2(w.out, *w.aVis2(), 1, s);
       })},
      {"write_oi_t3", Kind::Status, status([](W &w, STATUS *s) {
         return write_oi_t3(w.out, *w.aT3(), 1, s);
       })},
      // ---- Copies, and the release of records (of a copy made before) ----
      dup_case<oi_target, free_oi_target>("dup_oi_target", dup_oi_target,
                                          target_of),
      dup_case<oi_array, free_oi_array>("dup_oi_array", dup_oi_array,
                                        first_of<oi_array>),
      dup_case<oi_wavelength, free_oi_wavelength>(
          "dup_oi_wavelength", dup_oi_wavelength, first_of<oi_wavelength>),
      dup_case<oi_vis, free_oi_vis>("dup_oi_vis", dup_oi_vis, first_of<oi_vis>),
      dup_case<oi_vis2, free_oi_vis2>("dup_oi_vis2", dup_oi_vis2,
                                      first_of<oi_vis2>),
      dup_case<oi_t3, free_oi_t3>("dup_oi_t3", dup_oi_t3, first_of<oi_t3>),
      free_case<oi_target, free_oi_target>("free_oi_target", dup_oi_target,
                                           target_of),
      free_case<oi_array, free_oi_array>("free_oi_array", dup_oi_array,
                                         first_of<oi_array>),
      free_case<oi_wavelength, free_oi_wavelength>(
          "free_oi_wavelength", dup_oi_wavelength, first_of<oi_wavelength>),
      free_case<oi_vis, free_oi_vis>("free_oi_vis", dup_oi_vis,
                                     first_of<oi_vis>),
      free_case<oi_vis2, free_oi_vis2>("free_oi_vis2", dup_oi_vis2,
                                       first_of<oi_vis2>),
      free_case<oi_t3, free_oi_t3>("free_oi_t3", dup_oi_t3, first_of<oi_t3>),
      // ---- Datasets ----
      {"init_oi_fits", Kind::Void,
       [](W &w) {
         init_oi_fits(&w.fresh);
         w.fresh.targets = oi_target{1, 0, nullptr};
         w.freshMade = true;
         return Outcome{};
       }},
      {"read_oi_fits", Kind::Status, status([](W &w, STATUS *s) {
         return read_oi_fits(w.fixture.c_str(), &w.read, s);
       })},
      {"oi_fits_read", Kind::Status, status([](W &w, STATUS *s) {
         return oi_fits_read(w.fixture.c_str(), &w.readLiteral, s);
       })},
      {"write_oi_fits", Kind::Status, status([](W &w, STATUS *s) {
         return write_oi_fits(w.copyName.c_str(), w.data, s);
       })},
      {"free_oi_fits", Kind::Void,
       [](W &w) {
         free_oi_fits(&w.data);
         w.dataReleased = true;
         return Outcome{};
       }},
      {"oi_fits_lookup_array", Kind::Void,
       [](W &w) { return pointer_of(oi_fits_lookup_array(&w.data, "A1")); }},
      {"oi_fits_lookup_element", Kind::Void,
       [](W &w) {
         return pointer_of(oi_fits_lookup_element(
             &w.data, "A1", w.anArray()->elem[0].sta_index));
       }},
      {"oi_fits_lookup_wavelength", Kind::Void,
       [](W &w) {
         return pointer_of(oi_fits_lookup_wavelength(&w.data, "I1"));
       }},
      {"oi_fits_lookup_target", Kind::Void,
       [](W &w) {
         return pointer_of(
             oi_fits_lookup_target(&w.data, w.data.targets.targ[0].target_id));
       }},
      {"format_oi_fits_summary", Kind::Pointer,
       [](W &w) { return pointer_of(format_oi_fits_summary(&w.data)); }},
      {"print_oi_fits_summary", Kind::Void,
       [](W &w) {
         print_oi_fits_summary(&w.data);
         return Outcome{};
       }},
      // ---- Checks and their results ----
      {"init_check_result", Kind::Void,
       [](W &w) {
         init_check_result(&w.result);
         w.resultMade = true;
         return Outcome{};
       }},
      {"free_check_result", Kind::Void,
       [](W &w) {
         free_check_result(&w.result);
         w.resultMade = false;
         return Outcome{};
       },
       [](W &w) {
         check_unique_targets(&w.data, &w.result);
         w.resultMade = true;
       }},
      {"format_check_result", Kind::Void,
       [](W &w) { return pointer_of(format_check_result(&w.result)); },
       [](W &w) {
         check_unique_targets(&w.data, &w.result);
         w.resultMade = true;
       }},
      {"print_check_result", Kind::Void,
       [](W &w) {
         print_check_result(&w.result);
         return Outcome{};
       },
       [](W &w) {
         check_unique_targets(&w.data, &w.result);
         w.resultMade = true;
       }},
      {"check_unique_targets", Kind::Check, check(check_unique_targets)},
      {"check_targets_present", Kind::Check, check(check_targets_present)},
      {"check_elements_present", Kind::Check, check(check_elements_present)},
      {"check_flagging", Kind::Check, check(check_flagging)},
      {"check_t3amp", Kind::Check, check(check_t3amp)},
      {"check_waveorder", Kind::Check, check(check_waveorder)},
      // ---- The handles of the model, the validator and the transforms ----
      handle_status_case("oi_file_new", oi_file_new, oi_file_free),
      handle_status_case(
          "oi_profile_new", [](STATUS *st) { return oi_profile_new("strict", st); },
          oi_profile_free),
      handle_case("oi_transform_log_new", oi_transform_log_new, oi_transform_log_free),
      handle_case("oi_convert_options_new", oi_convert_options_new, oi_convert_options_free),
      handle_case("oi_merge_options_new", oi_merge_options_new, oi_merge_options_free),
      handle_case("oi_filter_criteria_new", oi_filter_criteria_new, oi_filter_criteria_free),
  };
}

// The outcome of a call that could not complete, by kind.
Outcome failed(Kind kind) {
  switch (kind) {
    case Kind::Status:
      return status_of(MEMORY_ALLOCATION);
    case Kind::Pointer:
      return pointer_of(nullptr);
    case Kind::PointerStatus:
      return {0, MEMORY_ALLOCATION};
    case Kind::Check:
      return check_of(-MEMORY_ALLOCATION, OI_BREACH_NOT_FITS);
    case Kind::Void:
      break;
  }
  return {-1, -1};  // nothing a void function gives can match
}

struct CallRun {
  Outcome outcome;
  Injection seen;
  std::string err;
  bool checkMarked = false;  // a check result and its report say "not
                             // completed" in full
};

CallRun run_once(const EntryPoint &e, long throwAt) {
  CallRun r;
  World w;
  if (e.prepare) e.prepare(w);
  {
    oitest::Capture out(1);
    oitest::Capture err(2);
    gInjection = Injection{};
    gInjection.throwAt = throwAt;
    gInjection.armed = true;
    r.outcome = e.call(w);
    gInjection.armed = false;
    r.seen = gInjection;
    r.err = err.text();
  }
  if (e.kind == Kind::Check && w.result.numBreach == -MEMORY_ALLOCATION) {
    const char *report = format_check_result(&w.result);
    r.checkMarked =
        w.result.level == OI_BREACH_NOT_FITS &&
        w.result.location[0] == nullptr && report &&
        std::string(report) == "*** Check not completed: out of memory\n";
  }
  return r;  // the World releases everything here
}

TEST(ExceptionBoundary, EveryEntryPointUnderThrowingNew) {
  int cleanFailures = 0;
  for (const EntryPoint &e : entry_points()) {
    SCOPED_TRACE(e.name);
    const CallRun baseline = run_once(e, 0);
    ASSERT_EQ(baseline.seen.granted, baseline.seen.returned) << "blocks kept";
    if (e.kind == Kind::Status)
      ASSERT_EQ(baseline.outcome.value, 0) << baseline.err;
    if (e.kind == Kind::PointerStatus)
      ASSERT_EQ(baseline.outcome, (Outcome{1, 0})) << baseline.err;
    long throwAt = 1;
    int failures = 0;
    for (;; ++throwAt) {
      SCOPED_TRACE("operator new number " + std::to_string(throwAt) +
                   " throws");
      const CallRun r = run_once(e, throwAt);
      EXPECT_EQ(r.seen.granted, r.seen.returned) << "blocks kept";
      if (r.seen.calls < throwAt) {
        EXPECT_EQ(r.outcome, baseline.outcome) << r.err;
        break;
      }
      if (r.outcome == baseline.outcome) continue;  // recovered on its own
      ++failures;
      const bool clean = r.outcome == failed(e.kind);
      const bool reported = r.err.find(std::string("CFITSIO error in ") +
                                       e.name + ":\n") != std::string::npos;
      const bool marked = e.kind != Kind::Check || r.checkMarked;
      EXPECT_TRUE(clean) << "value " << r.outcome.value << ", level "
                         << r.outcome.level << "\n"
                         << r.err;
      EXPECT_TRUE(reported) << r.err;
      EXPECT_TRUE(marked);
      if (!clean || !reported || !marked) break;  // one failure says enough
    }
#if OI_UNDER_ASAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks, listed above";
#endif
    std::printf("%-26s %3ld allocations, %d failed cleanly\n", e.name,
                throwAt - 1, failures);
    cleanFailures += failures;
  }
  // The readers, writers and checks allocate through new: a sweep that
  // never failed means that the replacement above was not in effect.
  EXPECT_GT(cleanFailures, 0) << "operator new never threw";
}

}  // namespace
