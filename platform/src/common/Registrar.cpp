#include "platform/Registrar.h"

#include <string>

#include "RegistrarParser.h"
#include "platform/Registry.h"

namespace {

using registrar::Entry;
using registrar::EqualsNoCase;
using registrar::EntryKind;
using registrar::ParsedScript;

// Deleting the trees below a key (ForceRemove, Delete, unregistration) needs DELETE on it.
constexpr REGSAM kKeyAccess = KEY_ALL_ACCESS;

HRESULT FromRegistryError(LONG error) { return HRESULT_FROM_WIN32(static_cast<DWORD>(error)); }

bool IsMissing(LONG error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

HRESULT SetValue(HKEY key, const std::u16string& name, const registrar::ValueData& value) {
  const LONG error = RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, value.type,
                                    value.bytes.empty() ? nullptr : value.bytes.data(),
                                    static_cast<DWORD>(value.bytes.size()));
  return error == ERROR_SUCCESS ? S_OK : FromRegistryError(error);
}

// Deletes a key tree; a key that is not there is no failure.
HRESULT DeleteTree(HKEY parent, const std::u16string& name) {
  const LONG error = RegDeleteTreeW(parent, name.c_str());
  if (error == ERROR_SUCCESS || IsMissing(error)) return S_OK;
  return FromRegistryError(error);
}

// Register mode for the entries below `parent`. Recursion depth is bounded by the parser's
// nesting limit.
HRESULT RegisterEntries(HKEY parent, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    switch (entry.kind) {
      case EntryKind::DeleteKey: {
        const HRESULT hr = DeleteTree(parent, entry.name);
        if (FAILED(hr)) return hr;
        break;
      }
      case EntryKind::Value: {
        const HRESULT hr = SetValue(parent, entry.name, entry.value);
        if (FAILED(hr)) return hr;
        break;
      }
      case EntryKind::Key: {
        if (entry.forceRemove) {
          const HRESULT hr = DeleteTree(parent, entry.name);
          if (FAILED(hr)) return hr;
        }
        UniqueHKey key;
        const LONG error = RegCreateKeyExW(parent, entry.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           kKeyAccess, nullptr, key.put(), nullptr);
        if (error != ERROR_SUCCESS) return FromRegistryError(error);
        if (entry.hasValue) {
          const HRESULT hr = SetValue(key.get(), std::u16string(), entry.value);
          if (FAILED(hr)) return hr;
        }
        const HRESULT hr = RegisterEntries(key.get(), entry.children);
        if (FAILED(hr)) return hr;
        break;
      }
    }
  }
  return S_OK;
}

HRESULT CountSubkeys(HKEY key, DWORD& count) {
  const LONG error = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return error == ERROR_SUCCESS ? S_OK : FromRegistryError(error);
}

// Unregister mode, leaves first: values go unless NoRemove; a key goes after its children unless
// it is NoRemove or still has subkeys the script does not list. Delete entries describe a removal
// made at registration and have nothing to undo.
HRESULT UnregisterEntries(HKEY parent, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    switch (entry.kind) {
      case EntryKind::DeleteKey:
        break;
      case EntryKind::Value: {
        if (entry.noRemove) break;
        const LONG error = RegDeleteValueW(parent, entry.name.empty() ? nullptr : entry.name.c_str());
        if (error != ERROR_SUCCESS && !IsMissing(error)) return FromRegistryError(error);
        break;
      }
      case EntryKind::Key: {
        UniqueHKey key;
        const LONG error = RegOpenKeyExW(parent, entry.name.c_str(), 0, kKeyAccess, key.put());
        if (IsMissing(error)) break;
        if (error != ERROR_SUCCESS) return FromRegistryError(error);
        HRESULT hr = UnregisterEntries(key.get(), entry.children);
        if (FAILED(hr)) return hr;
        if (entry.noRemove) break;
        DWORD subkeys = 0;
        hr = CountSubkeys(key.get(), subkeys);
        if (FAILED(hr)) return hr;
        if (subkeys != 0) break;
        key.reset();
        const LONG deleted = RegDeleteKeyW(parent, entry.name.c_str());
        if (deleted != ERROR_SUCCESS && !IsMissing(deleted)) return FromRegistryError(deleted);
        break;
      }
    }
  }
  return S_OK;
}

// Parses `script` and hands its root trees to `apply` in order, up to the first failure; a
// script that does not parse is DISP_E_EXCEPTION.
template <typename Apply>
HRESULT ApplyScript(std::u16string_view script, const std::vector<RegistrarReplacement>& replacements, Apply apply) {
  try {
    ParsedScript parsed;
    if (!registrar::ParseScript(script, replacements, parsed).ok()) return DISP_E_EXCEPTION;
    for (const registrar::RootTree& tree : parsed.trees) {
      const HRESULT hr = apply(tree);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

Registrar::Registrar() = default;
Registrar::~Registrar() = default;

HRESULT Registrar::AddReplacement(LPCOLESTR key, LPCOLESTR item) {
  if (key == nullptr || *key == u'\0' || item == nullptr) return E_INVALIDARG;
  try {
    const std::u16string_view name(key);
    for (RegistrarReplacement& existing : replacements_) {
      if (EqualsNoCase(existing.name, name)) {
        existing.value = item;
        return S_OK;
      }
    }
    replacements_.push_back(RegistrarReplacement{std::u16string(name), std::u16string(item)});
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT Registrar::ClearReplacements() {
  replacements_.clear();
  return S_OK;
}

RegistrarParseResult Registrar::Check(std::u16string_view script) const {
  ParsedScript parsed;
  return registrar::ParseScript(script, replacements_, parsed);
}

HRESULT Registrar::RegisterScript(std::u16string_view script) {
  return ApplyScript(script, replacements_,
                     [](const registrar::RootTree& tree) { return RegisterEntries(tree.root, tree.entries); });
}

HRESULT Registrar::UnregisterScript(std::u16string_view script) {
  return ApplyScript(script, replacements_,
                     [](const registrar::RootTree& tree) { return UnregisterEntries(tree.root, tree.entries); });
}
