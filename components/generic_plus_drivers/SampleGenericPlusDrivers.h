#pragma once
// The classes of SampleGenericPlusDrivers.so: the driver-information objects of the sample
// installation's Generic Plus drivers, as the drivers' descriptors name them in DriverInfoGuid.

#include <ExtensionInfo.h>

// {E785149C-48F9-4DD3-94A2-D0609E9D8AE4}: the Acme driver; answers IGenericPlusDriverInfo.
inline constexpr CLSID CLSID_SampleAcmeDriverInfo = {
    0xE785149C, 0x48F9, 0x4DD3, {0x94, 0xA2, 0xD0, 0x60, 0x9E, 0x9D, 0x8A, 0xE4}};
// {585609B1-98DB-4FCC-A5A2-8EB097C22685}: a driver object that does not implement
// IGenericPlusDriverInfo (an outdated driver).
inline constexpr CLSID CLSID_SampleOutdatedDriverInfo = {
    0x585609B1, 0x98DB, 0x4FCC, {0xA5, 0xA2, 0x8E, 0xB0, 0x97, 0xC2, 0x26, 0x85}};
// {51128AE8-AEE7-42E2-8D7C-C3F5E6C388A8}: a driver object that cannot be put into its running
// state (its IRunnableObject::Run fails with E_FAIL).
inline constexpr CLSID CLSID_SampleStoppedDriverInfo = {
    0x51128AE8, 0xAEE7, 0x42E2, {0x8D, 0x7C, 0xC3, 0xF5, 0xE6, 0xC3, 0x88, 0xA8}};
// {E44425BF-E6B8-4925-93B2-100237F9594A}: a driver object whose GetDriverInfo fails without
// setting any of its three texts.
inline constexpr CLSID CLSID_SampleSilentDriverInfo = {
    0xE44425BF, 0xE6B8, 0x4925, {0x93, 0xB2, 0x10, 0x02, 0x37, 0xF9, 0x59, 0x4A}};
// {1B312E3B-5C9C-4E8E-BC3A-11FA75D999DF}: named by a sample descriptor, registered by nobody.
inline constexpr CLSID CLSID_SampleMissingDriverInfo = {
    0x1B312E3B, 0x5C9C, 0x4E8E, {0xBC, 0x3A, 0x11, 0xFA, 0x75, 0xD9, 0x99, 0xDF}};

// The three texts the Acme driver reports: name, version, description.
inline constexpr const WCHAR* kSampleAcmeDriverName = u"Acme IP Camera Driver";
inline constexpr const WCHAR* kSampleAcmeDriverVersion = u"2.1.0.7";
inline constexpr const WCHAR* kSampleAcmeDriverDescription = u"AcmeDriver.so (Acme NC and ND series)";
