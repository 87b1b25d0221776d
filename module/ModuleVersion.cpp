// The module's version information, kept inside the file as text (the counterpart of a version
// resource): file and product version, description, internal and original name.

#ifndef EXTINFO_MODULE_VERSION
#error "EXTINFO_MODULE_VERSION comes from the build (the project version)"
#endif

extern "C" {
extern const char kExtensionInfoVersionInfo[];
__attribute__((used)) const char kExtensionInfoVersionInfo[] =
    "FileVersion=" EXTINFO_MODULE_VERSION "\n"
    "ProductVersion=" EXTINFO_MODULE_VERSION "\n"
    "FileDescription=ExtensionInfo\n"
    "InternalName=ExtensionInfo\n"
    "OriginalFilename=ExtensionInfo\n";
}
