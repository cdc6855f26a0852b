// probe.cpp -- a seam for the tests of the package: a way to show that a
// call of the library runs without the GIL that cannot race.
//
// Armed (_core._probe_arm), the next call that has released the GIL stops
// at gil_probe_point, where it waits for another Python thread to let it
// go on (_core._probe_release).  That thread must hold the GIL to do so:
// it gets it only if the stopped call gave it up.  A call that kept the
// GIL waits in vain until the timeout and the outcome says so; nothing
// depends on how fast either thread is.  Unarmed, a probe point costs one
// atomic load.
#include "core.h"

#include <atomic>
#include <chrono>
#include <condition_variable>

namespace oipy {

namespace {

// Both waits end after this, so that a call holding the GIL fails its test
// instead of hanging it.
constexpr std::chrono::seconds kProbeTimeout(60);

struct Probe {
  std::atomic<bool> armed{false};
  std::mutex m;
  std::condition_variable cv;
  bool reached = false;   // a call stopped at the probe point
  bool released = false;  // the other thread, holding the GIL, let it go on
  const char *outcome = "not reached";
};

Probe &probe() {
  static Probe *p = new Probe;  // kept for the process: threads may outlive the module
  return *p;
}

}  // namespace

void gil_probe_point() {
  Probe &p = probe();
  if (!p.armed.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> lock(p.m);
  if (!p.armed.exchange(false)) return;
  p.reached = true;
  p.cv.notify_all();
  const bool released = p.cv.wait_for(lock, kProbeTimeout, [&] { return p.released; });
  p.outcome = released ? "released" : "timed out";
}

void bind_probe(py::module_ &m) {
  m.def("_probe_arm", [] {
    Probe &p = probe();
    std::lock_guard<std::mutex> lock(p.m);
    p.reached = p.released = false;
    p.outcome = "not reached";
    p.armed = true;
  });
  // Waits (without the GIL) for a call to stop at the probe point, then
  // takes the GIL back and lets the call go on.  False when no call
  // stopped there in time.
  m.def("_probe_release", [] {
    Probe &p = probe();
    bool reached = false;
    {
      py::gil_scoped_release nogil;
      std::unique_lock<std::mutex> lock(p.m);
      reached = p.cv.wait_for(lock, kProbeTimeout, [&] { return p.reached; });
    }
    // The GIL is held again here: only now may the call go on.
    std::lock_guard<std::mutex> lock(p.m);
    p.released = true;
    p.cv.notify_all();
    return reached;
  });
  m.def("_probe_outcome", [] {
    Probe &p = probe();
    std::lock_guard<std::mutex> lock(p.m);
    return std::string(p.outcome);
  });
}

}  // namespace oipy
