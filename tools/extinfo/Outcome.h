#pragma once
// What one run of extinfo reports: the failures, shown on standard error where they occur, and the
// exit status they add up to.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <ExtensionInfo.h>

#include "Commands.h"  // the exit statuses

namespace extinfo {

class Outcome {
 public:
  // "extinfo: <call>: NAME (0x...)" on standard error.
  void CallFailed(std::string_view call, HRESULT hr);
  // "extinfo: <message>" on standard error.
  void Failed(std::string_view message);
  bool AnyFailed() const { return failed_; }
  int ExitCode() const { return failed_ ? kExitFailure : kExitSuccess; }

 private:
  bool failed_ = false;
};

// A table of texts with a header row, columns as wide as their longest cell.
void PrintTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);
// "name: value" lines, the names padded to one width.
void PrintFields(const std::vector<std::pair<std::string, std::string>>& fields);
// Pretty JSON and a line end on standard output.
void PrintJson(const nlohmann::ordered_json& value);

// A value as a table shows it: text as it is, true/false as "yes"/"no", numbers in decimal, a
// value that could not be had (null) as "-".
std::string CellText(const nlohmann::ordered_json& value);

}  // namespace extinfo
