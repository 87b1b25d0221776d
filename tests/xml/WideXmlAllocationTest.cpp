// Exhausted memory while reading, copying and printing: the Nth allocation fails, for N = 1, 2,
// 3 ... until a run needs no more; each time the operation must report its documented result
// and leave nothing behind (the sanitizer build checks for leaks at exit).

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "XmlTestSupport.h"
#include "xml/WideXml.h"

namespace {

// Allocations left before the failing one; negative: no fault armed.
long long allocationsBeforeFault = -1;
bool faultFired = false;

void* Allocate(std::size_t size) {
  if (allocationsBeforeFault == 0) {
    allocationsBeforeFault = -1;
    faultFired = true;
    throw std::bad_alloc();
  }
  if (allocationsBeforeFault > 0) --allocationsBeforeFault;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

constexpr std::u16string_view kDocument =
    u"<?xml version='1.0' encoding='UTF-8'?><!--head--><Root a='one &amp; two' b=\"2\">"
    u"text with   blanks<Child x='1'>inner &#x41;</Child><!DOCTYPE u><Empty/></Root>";

TEST(WideXmlAllocation, ParseReportsExhaustedMemoryAsErrorThreeAndHoldsNoNodes) {
  WideXmlDocument reference;
  ASSERT_TRUE(reference.Parse(kDocument).Succeeded());
  const std::string expected = xmltest::Dump(reference);

  for (long long fault = 0;; ++fault) {
    WideXmlDocument document;
    faultFired = false;
    allocationsBeforeFault = fault;
    const WideXmlParseResult result = document.Parse(kDocument);
    const bool faultHit = faultFired;
    allocationsBeforeFault = -1;
    if (!faultHit) {
      ASSERT_TRUE(result.Succeeded());
      EXPECT_EQ(xmltest::Dump(document), expected);
      break;
    }
    EXPECT_EQ(result.id, WideXmlErrorId::OutOfMemory) << "fault at allocation " << fault;
    EXPECT_EQ(std::u16string(document.ErrorText()), u"Memory allocation failed.");
    EXPECT_FALSE(document.HasChildren()) << "fault at allocation " << fault;
  }
}

TEST(WideXmlAllocation, CopyAndPrintThrowAndLeakNothing) {
  WideXmlDocument document;
  ASSERT_TRUE(document.Parse(kDocument).Succeeded());
  for (long long fault = 0;; ++fault) {
    faultFired = false;
    allocationsBeforeFault = fault;
    bool threw = false;
    try {
      std::unique_ptr<WideXmlNode> copy = document.Clone();
      std::u16string compact;
      copy->PrintCompact(compact);
      std::u16string indented;
      copy->PrintIndented(indented, 0, true);
      WideXmlElement target(u"t");
      target.InsertEndChild(*document.RootElement());
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    allocationsBeforeFault = -1;
    EXPECT_EQ(threw, faultFired) << "fault at allocation " << fault;
    if (!threw) break;
  }
  EXPECT_EQ(xmltest::Dump(document).substr(0, 16), "D(1.0,UTF-8,) C\"") << "the source is untouched";
}

}  // namespace
