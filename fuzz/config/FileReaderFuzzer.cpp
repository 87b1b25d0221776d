// Arbitrary bytes as the file a reader meets in the camera, driver or extension folder: the
// camera and driver file loads, the driver's model list and the unit specification's product
// list. They must neither crash nor leak, whatever the file holds.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/AddGenericPlusUnitXmlConfig.h"
#include "config/AddGenericUnitXmlConfig.h"
#include "config/UnitProductList.h"
#include "config/XmlConfig.h"
#include "platform/FileNames.h"

namespace {

std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/extinfo-file-fuzz-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) std::abort();
  close(fd);
  g_path = pattern;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(g_path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) std::abort();
  for (std::size_t written = 0; written < size;) {
    const ssize_t part = ::write(fd, data + written, size - written);
    if (part <= 0) std::abort();
    written += static_cast<std::size_t>(part);
  }
  ::close(fd);
  const TStringEx path(FileNameFromNative(g_path).c_str());

  TAddGenericUnitXmlConfig camera;
  if (LoadXmlConfigFile(path, camera)) {
    UINT inputs = 0;
    camera.GetUInt(TAddGenericUnitXmlConfig::InputNumber, inputs);
    (void)camera.BuildXml();
  }
  TAddGenericPlusUnitXmlConfig driver;
  if (LoadXmlConfigFile(path, driver)) {
    TStringEx name;
    driver.GetString(TAddGenericPlusUnitXmlConfig::DriverName, name);
    TPtrList<TUnitModelInfo> models;
    driver.ReadModelList(models);
  }
  TPtrList<TUnitModelInfo> products;
  ReadProductList(path, products);
  return 0;
}
