// oix_support.h -- running oix from the tests of the tool: its exit
// status and what it printed on each stream.
#ifndef OIEXCHANGE_OIX_SUPPORT_H
#define OIEXCHANGE_OIX_SUPPORT_H

#include <string>
#include <vector>

#include "test_support.h"

namespace oixt {

inline std::string quote(const std::string &arg) { return oitest::shell_quote(arg); }

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs oix with args in folder cwd (the test's own when empty), after the
// shell commands in prefix (such as a ulimit).
inline Outcome oix(const std::vector<std::string> &args, const std::string &cwd = "",
                   const std::string &prefix = "") {
  oitest::TempDir scratch;
  const std::string errFile = scratch.file("stderr");
  std::string command;
  if (!cwd.empty()) command += "cd " + quote(cwd) + " && ";
  command += prefix;
  command += "exec " + quote(OIX_PATH);
  for (const std::string &arg : args) command += " " + quote(arg);
  command += " 2>" + quote(errFile) + " </dev/null";
  Outcome outcome;
  outcome.status = oitest::run(command, &outcome.out);
  outcome.err = oitest::read_file(errFile);
  return outcome;
}

}  // namespace oixt

#endif  // OIEXCHANGE_OIX_SUPPORT_H
