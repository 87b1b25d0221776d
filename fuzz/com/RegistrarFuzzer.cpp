// Arbitrary bytes as a UTF-16 registry script, parsed with a replacement map that holds %MODULE%
// (with a quote in it) and one more name. Nothing touches the registry.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "RegistrarParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string script;
  script.reserve(size / 2);
  for (std::size_t i = 0; i + 1 < size; i += 2)
    script.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

  const std::vector<RegistrarReplacement> replacements = {{u"MODULE", u"/opt/o'brien/Module.so"},
                                                          {u"NAME", u"value"}};
  registrar::ParsedScript first;
  const RegistrarParseResult result = registrar::ParseScript(script, replacements, first);
  if (result.ok()) {
    if (!first.trees.empty() && first.trees.front().root == nullptr) std::abort();
  } else {
    // The error lies inside the script (or at its end), on a line that exists.
    if (result.offset > script.size() || result.line == 0 || result.column == 0) std::abort();
    if (!first.trees.empty()) std::abort();  // a failed parse leaves nothing to run
  }
  // Parsing is a function of its input.
  registrar::ParsedScript second;
  const RegistrarParseResult again = registrar::ParseScript(script, replacements, second);
  if (again.status != result.status || again.offset != result.offset || second.trees.size() != first.trees.size())
    std::abort();
  return 0;
}
