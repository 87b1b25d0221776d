#pragma once
// The sample components: two small COM modules that show a class of another module reached
// through the registry exactly as a class of the module itself. SampleCalculator.so serves a
// stand-alone class; SampleGreeter.so serves an aggregatable class and a type library.

#include "platform/Platform.h"

// {6D6BE7A5-8D15-4CBB-AB23-365E3618CF21}, version 1.0, locale 1033.
inline constexpr GUID LIBID_SampleComponentsLib = {0x6D6BE7A5, 0x8D15, 0x4CBB, {0xAB, 0x23, 0x36, 0x5E, 0x36, 0x18, 0xCF, 0x21}};

// {1B2A3AD6-F278-41E2-843C-83E9C3535DF0}
inline constexpr IID IID_ISampleCalculator = {0x1B2A3AD6, 0xF278, 0x41E2, {0x84, 0x3C, 0x83, 0xE9, 0xC3, 0x53, 0x5D, 0xF0}};
// {A5AED814-8C5F-4C89-91B0-E2460BE69E55}: stand-alone only (refuses aggregation).
inline constexpr CLSID CLSID_SampleCalculator = {0xA5AED814, 0x8C5F, 0x4C89, {0x91, 0xB0, 0xE2, 0x46, 0x0B, 0xE6, 0x9E, 0x55}};

// {035722FA-EB87-401B-8F85-7FB440CB7792}
inline constexpr IID IID_ISampleGreeting = {0x035722FA, 0xEB87, 0x401B, {0x8F, 0x85, 0x7F, 0xB4, 0x40, 0xCB, 0x77, 0x92}};
// {EC12CB04-B775-48E7-A885-16DAFAA68DC9}: aggregatable.
inline constexpr CLSID CLSID_SampleGreeter = {0xEC12CB04, 0xB775, 0x48E7, {0xA8, 0x85, 0x16, 0xDA, 0xFA, 0xA6, 0x8D, 0xC9}};

struct EXTINFO_EXPORT ISampleCalculator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* pSum) = 0;
  // The file the serving module was loaded from, as its registration wrote it.
  virtual HRESULT STDMETHODCALLTYPE GetModulePath(BSTR* pbstrPath) = 0;

 protected:
  ~ISampleCalculator() = default;
};
EXTINFO_INTERFACE_IID(ISampleCalculator, IID_ISampleCalculator);

struct EXTINFO_EXPORT ISampleGreeting : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGreeting(BSTR* pbstrGreeting) = 0;

 protected:
  ~ISampleGreeting() = default;
};
EXTINFO_INTERFACE_IID(ISampleGreeting, IID_ISampleGreeting);

// The greeting the greeter answers.
inline constexpr const char16_t* kSampleGreeting = u"Hello from the sample greeter";

// The catalogue-style key the calculator's registration keeps (every level NoRemove) and the
// value inside it that registration writes and unregistration removes.
inline constexpr const char16_t* kSampleCalculatorKey = u"Software\\Veltrix\\ExtensionInfoSamples\\Calculator";
inline constexpr const char16_t* kSampleCalculatorValue = u"Installed";
