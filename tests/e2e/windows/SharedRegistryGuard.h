#pragma once
// On Windows every test process works on the one registry of the system (of the Wine prefix
// under CI), into which scripts/windows/registration.sh registered the built module and the
// sample components with regsvr32 before the suite runs. The end-to-end cases were written for
// a registry of their own: they register module copies, rewrite the catalogue and store
// instances. Every end-to-end binary of the Windows build therefore leaves the system's
// registry as it found it:
//
//   - HKEY_LOCAL_MACHINE\SOFTWARE\Veltrix (the catalogue, the encryption settings, the sample
//     helpers' instances) is copied before each case and put back exactly after it, when the
//     case changed it (by the shared test main for every test binary: support/ProductKeysPerCase.h),
//     and once more when the process ends;
//   - when a case called a module's DllRegisterServer or DllUnregisterServer and so changed the
//     server of the module or of one of the two sample components (a copy registered, or the
//     registration removed), that registration is put back as the process found it when the
//     process ends: registered again from the file it named, or removed.
//
// Restoring is done in the process that changed the registry (a fresh process of a case
// restores before it ends; a peer process leaves it to its starter).

namespace e2e {

// Called by the support before it runs a registration entry point of any module.
void NoteRegistrationChange();

}  // namespace e2e
