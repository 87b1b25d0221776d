#pragma once
// UTF-16 text as UTF-8, for messages, snapshots and the narrow text peers (xmllint, sqlite3)
// read. A lone surrogate is written as the three bytes of its code unit.

#include <string>
#include <string_view>

namespace extinfo::test {

std::string Utf8(std::u16string_view text);

}  // namespace extinfo::test
