// The COM boundary guard: which HRESULT an escaping exception becomes, and that the body's own
// result and its stores before a throw pass through unchanged.

#include "platform/ComBoundary.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

struct EscapeCase {
  const char* name;
  std::function<void()> raise;
  HRESULT expected;
};

class ComBoundaryEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ComBoundaryEscapeTest, EscapingExceptionBecomesItsHResult) {
  const EscapeCase& c = GetParam();
  const HRESULT hr = GuardComCall([&]() -> HRESULT {
    c.raise();
    return S_OK;
  });
  EXPECT_EQ(hr, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Exceptions, ComBoundaryEscapeTest,
    ::testing::Values(
        EscapeCase{"BadAlloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        EscapeCase{"ComErrorFailure", [] { _com_issue_error(E_ACCESSDENIED); }, E_ACCESSDENIED},
        EscapeCase{"ComErrorOutOfMemory", [] { _com_issue_error(E_OUTOFMEMORY); }, E_OUTOFMEMORY},
        // A COM error exception that carries a success code is no answer for a failure.
        EscapeCase{"ComErrorSuccessCode", [] { _com_issue_error(S_FALSE); }, E_FAIL},
        EscapeCase{"StandardException", [] { throw std::runtime_error("x"); }, E_FAIL},
        EscapeCase{"NonStandardObject", [] { throw 7; }, E_FAIL}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

TEST(ComBoundaryTest, BodyResultPassesThrough) {
  EXPECT_EQ(GuardComCall([] { return S_FALSE; }), S_FALSE);
  EXPECT_EQ(GuardComCall([] { return E_INVALIDARG; }), E_INVALIDARG);
}

TEST(ComBoundaryTest, StoresBeforeTheThrowStay) {
  int stored = 0;
  const HRESULT hr = GuardComCall([&]() -> HRESULT {
    stored = 5;
    throw std::bad_alloc();
  });
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(stored, 5);
}

TEST(ComBoundaryTest, CurrentExceptionUsesTheGivenFallback) {
  HRESULT hr = S_OK;
  try {
    throw 1;
  } catch (...) {
    hr = com_detail::HResultOfCurrentException(E_UNEXPECTED);
  }
  EXPECT_EQ(hr, E_UNEXPECTED);
}

}  // namespace
