#pragma once
// On Windows every test process works on the one registry of the system (of the Wine prefix
// under CI), into which scripts/windows/registration.sh registered the built module and the
// sample components with regsvr32 before the suite runs. The end-to-end cases were written for
// a registry of their own: they register module copies, rewrite the catalogue and store
// instances. A listener, installed in every end-to-end binary of the Windows build, gives each
// case the registry it would have had alone and leaves the system's as the case found it:
//
//   - HKEY_LOCAL_MACHINE\SOFTWARE\Veltrix (the catalogue, the encryption settings, the sample
//     helpers' instances) is copied before the case and put back exactly after it, when the
//     case changed it;
//   - when the case called a module's DllRegisterServer or DllUnregisterServer, the class
//     registrations of the module and of the two sample components are put back as they were:
//     registered again from the file they named, or removed.
//
// Restoring is done in the process that changed the registry (a fresh process of a case
// restores before it ends).

namespace e2e {

// Called by the support before it runs a registration entry point of any module.
void NoteRegistrationChange();

}  // namespace e2e
