// The test string-table generator, run by the build (extinfo_test_string_table in
// cmake/Testing.cmake):
//
//   string_table_tool <table file> <header out> [<resource script out>]
//
// A table file is UTF-8 text, one row a line, "<id> <count> <unit>": the text is <unit> (the rest
// of the line, possibly empty) written <count> times; a line that is blank or whose first
// character other than blanks is '#' is a comment; carriage returns are dropped. The header holds
// kTestStrings, one TestStringRow per row; the resource script a STRINGTABLE of the whole texts.
// Both are plain ASCII, every other character written as an escape (windres reads UTF-8 text
// byte by byte, whatever code page it is told). Malformed UTF-8, a surrogate or a row that is not
// "<id> <count> ..." stops the build with the file and line named.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
  unsigned long id;
  unsigned long count;
  std::u32string unit;
};

// Code points of one UTF-8 text, or nullopt with `error` set; lines are counted for the message.
std::optional<std::u32string> DecodeUtf8(const std::string& bytes, std::string& error) {
  std::u32string text;
  std::size_t line = 1;
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    // 0xxxxxxx, or 110xxxxx / 1110xxxx / 11110xxx followed by 1 / 2 / 3 bytes 10xxxxxx.
    std::size_t extra = 0;
    char32_t point = lead;
    char32_t least = 0;
    if (lead >= 0xF0 && lead < 0xF8) {
      extra = 3, point = lead & 0x07, least = 0x10000;
    } else if (lead >= 0xE0) {
      extra = 2, point = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xC0) {
      extra = 1, point = lead & 0x1F, least = 0x80;
    } else if (lead >= 0x80) {
      error = "not UTF-8 on line " + std::to_string(line);
      return std::nullopt;
    }
    if (lead >= 0xF8 || i + extra >= bytes.size()) {
      error = "not UTF-8 on line " + std::to_string(line);
      return std::nullopt;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) {
        error = "not UTF-8 on line " + std::to_string(line);
        return std::nullopt;
      }
      point = point << 6 | (next & 0x3F);
    }
    if (point < least || point > 0x10FFFF) {
      error = "not UTF-8 (an overlong or too large sequence) on line " + std::to_string(line);
      return std::nullopt;
    }
    if (point >= 0xD800 && point < 0xE000) {
      error = "a surrogate code point is no character, line " + std::to_string(line);
      return std::nullopt;
    }
    if (point == U'\n') ++line;
    text += point;
    i += extra + 1;
  }
  return text;
}

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The line with every character that is not plain ASCII shown as '?', for messages.
std::string Shown(const std::u32string& line) {
  std::string shown;
  for (char32_t c : line) shown += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
  return shown;
}

// One line: a row, nothing (a comment or blank line), or false for a malformed line.
bool ParseLine(const std::u32string& line, std::optional<Row>& row) {
  row.reset();
  std::size_t at = 0;
  while (at < line.size() && (line[at] == U' ' || line[at] == U'\t')) ++at;
  if (at == line.size() || line[at] == U'#') return true;

  // "<digits> <digits>", then one optional blank; the unit is the rest of the line.
  const auto number = [&line](std::size_t& position, unsigned long& value) {
    const std::size_t start = position;
    value = 0;
    while (position < line.size() && IsDigit(line[position])) {
      value = value * 10 + static_cast<unsigned long>(line[position] - U'0');
      ++position;
    }
    return position > start && position - start < 10;
  };
  Row parsed{};
  std::size_t position = 0;
  if (!number(position, parsed.id)) return false;
  if (position == line.size() || line[position] != U' ') return false;
  ++position;
  if (!number(position, parsed.count)) return false;
  if (position < line.size() && line[position] == U' ') ++position;
  parsed.unit = line.substr(position);
  row = std::move(parsed);
  return true;
}

std::string Hex(unsigned long value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*lX", digits, value);
  return text;
}

// The unit as the characters of a C++ u"..." literal.
std::string CxxLiteral(const std::u32string& unit) {
  std::string out;
  for (char32_t c : unit) {
    if (c == U'"') {
      out += "\\\"";
    } else if (c == U'\\') {
      out += "\\\\";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else if (c < 0x10000) {
      out += "\\u" + Hex(c, 4);
    } else {
      out += "\\U" + Hex(c, 8);
    }
  }
  return out;
}

// The unit as the characters of a resource script's L"..." text, in UTF-16 units.
std::string ResourceText(const std::u32string& unit) {
  std::string out;
  for (char32_t c : unit) {
    if (c == U'"') {
      out += "\"\"";
    } else if (c == U'\\') {
      out += "\\\\";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else if (c < 0x10000) {
      out += "\\x" + Hex(c, 4);
    } else {
      out += "\\x" + Hex(0xD800 + ((c - 0x10000) >> 10), 4) + "\\x" + Hex(0xDC00 + ((c - 0x10000) & 0x3FF), 4);
    }
  }
  return out;
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  file.close();
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: string_table_tool <table file> <header out> [<resource script out>]\n";
    return 2;
  }
  const std::string table = argv[1];
  std::ifstream input(table, std::ios::binary);
  if (!input) {
    std::cerr << table << ": cannot be read\n";
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  std::string error;
  const std::optional<std::u32string> text = DecodeUtf8(bytes, error);
  if (!text) {
    std::cerr << table << ": " << error << "\n";
    return 1;
  }

  std::vector<Row> rows;
  std::u32string line;
  std::size_t lineNumber = 0;
  const auto endLine = [&]() {
    ++lineNumber;
    std::optional<Row> row;
    if (!ParseLine(line, row)) {
      std::cerr << table << ":" << lineNumber << ": not \"<id> <count> <unit>\": " << Shown(line) << "\n";
      return false;
    }
    if (row) rows.push_back(std::move(*row));
    line.clear();
    return true;
  };
  for (char32_t c : *text) {
    if (c == U'\n') {
      if (!endLine()) return 1;
    } else if (c != U'\r') {
      line += c;
    }
  }
  if (!endLine()) return 1;

  std::ostringstream header;
  header << "#pragma once\n"
         << "// Generated from " << table << " by tests/support/StringTableTool.cpp.\n\n"
         << "#include <cstddef>\n#include <string>\n\n#include \"platform/Types.h\"\n\n"
         << "struct TestStringRow {\n  UINT id;\n  std::size_t count;\n  const char16_t* unit;\n\n"
         << "  std::u16string Text() const {\n    std::u16string text;\n"
         << "    for (std::size_t i = 0; i < count; ++i) text += unit;\n    return text;\n  }\n};\n\n"
         << "inline constexpr TestStringRow kTestStrings[] = {\n";
  for (const Row& row : rows)
    header << "    {" << row.id << ", " << row.count << ", u\"" << CxxLiteral(row.unit) << "\"},\n";
  header << "};\n";
  if (!WriteFile(argv[2], header.str())) {
    std::cerr << argv[2] << ": cannot be written\n";
    return 1;
  }

  if (argc == 4) {
    std::ostringstream script;
    script << "// Generated from " << table << " by tests/support/StringTableTool.cpp.\n"
           << "STRINGTABLE\nBEGIN\n";
    for (const Row& row : rows) {
      const std::string unit = ResourceText(row.unit);
      script << "  " << row.id << ", L\"";
      for (unsigned long i = 0; i < row.count; ++i) script << unit;
      script << "\"\n";
    }
    script << "END\n";
    if (!WriteFile(argv[3], script.str())) {
      std::cerr << argv[3] << ": cannot be written\n";
      return 1;
    }
  }
  return 0;
}
