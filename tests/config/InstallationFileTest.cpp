// The installation files' size cap: a file above it is skipped unread by every reader of the
// map's three sources, as an unreadable file is; a file at the cap is still read. The files
// are sparse: a document at the start, then a hole up to the size (read as zero bytes, where
// the text of a document ends).

#include "config/InstallationFile.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "config/ConfigTestSupport.h"
#include "config/UnitManufacturerProductMap.h"
#include "config/UnitProductSources.h"

using config_test::Narrow;
using config_test::PathIn;

namespace {

enum class Source { Extension, Camera, Driver };

struct CapCase {
  const char* name;
  Source source;
  ULONGLONG size;
  bool read;
};

std::string DocumentOf(Source source) {
  switch (source) {
    case Source::Extension:
      return "<U><ProductList><Product Name=\"P\" Manufacturer=\"Big\"/></ProductList></U>";
    case Source::Camera:
      return "<AddJpegUnitXMLConfig><Manufacturer>Big</Manufacturer><ProductType>P</ProductType>"
             "</AddJpegUnitXMLConfig>";
    case Source::Driver:
      return "<AddGenericPlusUnitXMLConfig><DriverName>D</DriverName><ModelList>"
             "<Model Name=\"P\" Manufacturer=\"Big\"/></ModelList></AddGenericPlusUnitXMLConfig>";
  }
  return {};
}

void AddProducts(Source source, const TStringEx& path, TUnitManufacturerProductMap& map) {
  switch (source) {
    case Source::Extension: AddExtensionProducts(path, 4, map); return;
    case Source::Camera: AddCameraFileProduct(path, map); return;
    case Source::Driver: AddGenericPlusDriverProducts(path, map); return;
  }
}

class InstallationFileCap : public testing::TestWithParam<CapCase> {};

TEST_P(InstallationFileCap, SkipsAFileAboveTheCapAndReadsOneAtIt) {
  const CapCase& c = GetParam();
  const TStringEx path = PathIn(config_test::ScratchFolder("cap"), u"big.file");
  config_test::WriteBytes(path, DocumentOf(c.source));
  std::filesystem::resize_file(Narrow(path), c.size);

  TUnitManufacturerProductMap map;
  AddProducts(c.source, path, map);
  EXPECT_EQ(map.GetProductCount(), c.read ? 1u : 0u);

  std::vector<unsigned char> bytes{1, 2, 3};
  EXPECT_EQ(ReadInstallationFile(path, bytes), c.read);
  EXPECT_EQ(bytes.size(), c.read ? c.size : 0u);
}

constexpr ULONGLONG kCap = kInstallationFileCap;

INSTANTIATE_TEST_SUITE_P(
    Sizes, InstallationFileCap,
    testing::Values(CapCase{"UnitSpecificationAtTheCap", Source::Extension, kCap, true},
                    CapCase{"UnitSpecificationAboveTheCap", Source::Extension, kCap + 1, false},
                    CapCase{"CameraFileAtTheCap", Source::Camera, kCap, true},
                    CapCase{"CameraFileAboveTheCap", Source::Camera, kCap + 1, false},
                    CapCase{"DriverFileAtTheCap", Source::Driver, kCap, true},
                    CapCase{"DriverFileAboveTheCap", Source::Driver, kCap + 1, false}),
    [](const testing::TestParamInfo<CapCase>& info) { return std::string(info.param.name); });

// The bytes of a file at most the cap, exactly as they are.
TEST(InstallationFile, ReadsASmallFileWholeAndAnEmptyOneAsNoBytes) {
  const TStringEx folder = config_test::ScratchFolder("small");
  const TStringEx path = PathIn(folder, u"small.file");
  config_test::WriteBytes(path, std::string("a\0b\xFF", 4));
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(ReadInstallationFile(path, bytes));
  EXPECT_EQ(bytes, (std::vector<unsigned char>{'a', 0, 'b', 0xFF}));

  const TStringEx empty = PathIn(folder, u"empty.file");
  config_test::WriteBytes(empty, "");
  EXPECT_TRUE(ReadInstallationFile(empty, bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(ReadInstallationFile(PathIn(folder, u"missing.file"), bytes));
  EXPECT_FALSE(ReadInstallationFile(folder, bytes));
}

}  // namespace
