/*
 * Prints what a run produces. Failures go to standard error and set a flag that nothing here
 * clears, so one failure decides the exit status even if later calls succeed. Results go to
 * standard output as tables, field lists or JSON. Tables and field lists are measured completely
 * before the first line is printed, in display columns and not bytes.
 */
#include "Outcome.h"

#include <algorithm>
#include <cstdio>

#include "HResultNames.h"
#include "Text.h"

namespace extinfo {

void Outcome::CallFailed(std::string_view call, HRESULT hr) {
  failed_ = true;
  // A string_view need not end in a zero character, so its length is passed as the precision.
  std::fprintf(stderr, "extinfo: %.*s: %s\n", static_cast<int>(call.size()), call.data(), HResultText(hr).c_str());
}

void Outcome::Failed(std::string_view message) {
  failed_ = true;
  std::fprintf(stderr, "extinfo: %.*s\n", static_cast<int>(message.size()), message.data());
}

namespace {

void PrintPadded(const std::string& text, std::size_t width, bool last) {
  std::fputs(text.c_str(), stdout);
  if (last) return;
  // Two columns of gap follow the widest cell: at width 5, a text of 3 columns gets 4 spaces.
  for (std::size_t n = DisplayWidth(text); n < width + 2; ++n) std::fputc(' ', stdout);
}

}  // namespace

void PrintTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths(header.size(), 0);
  const auto measure = [&](const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  };
  measure(header);
  for (const auto& row : rows) measure(row);
  const auto print = [&](const std::vector<std::string>& row) {
    // Cells beyond the header's columns are not printed; the last cell of a row gets no trailing
    // spaces.
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) PrintPadded(row[c], widths[c], c + 1 == row.size());
    std::fputc('\n', stdout);
  };
  print(header);
  for (const auto& row : rows) print(row);
}

void PrintFields(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::size_t width = 0;
  // The 1 added is for the colon printed after the name.
  for (const auto& field : fields) width = std::max(width, DisplayWidth(field.first) + 1);
  for (const auto& [name, value] : fields) {
    PrintPadded(name + ":", width, value.empty());
    std::fputs(value.c_str(), stdout);
    std::fputc('\n', stdout);
  }
}

void PrintJson(const nlohmann::ordered_json& value) {
  // Invalid UTF-8 cannot come from the module (its text is UTF-16 converted here); replacing keeps
  // the output valid in any case.
  std::puts(value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

std::string CellText(const nlohmann::ordered_json& value) {
  if (value.is_null()) return "-";
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

}  // namespace extinfo
