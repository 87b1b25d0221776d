#include "xml/XmlDocument.h"

#include "platform/AllocationFaults.h"
#include "platform/Errors.h"
#include "xml/XmlStrings.h"

using xmlstrings::View;

WideXmlDocument* TXmlDocument::Document() const {
  WideXmlNode* node = GetNode();
  return node == nullptr ? nullptr : node->ToDocument();
}

void TXmlDocument::Release() { TXmlNode::Release(); }

void TXmlDocument::Print(TStringEx& out, int depth) const { PrintIfType(out, depth, WideXmlNodeType::Document); }
bool TXmlDocument::AcceptsType(int type) const { return type == static_cast<int>(WideXmlNodeType::Document); }

bool TXmlDocument::Create(bool withDeclaration) {
  auto document = std::make_unique<WideXmlDocument>();
  // Linked into the still empty tree, the declaration becomes the first child, the only place
  // where XML allows it.
  if (withDeclaration) document->LinkEndChild(new WideXmlDeclaration(u"1.0", u"UTF-8", u"no"));
  // release() ends the unique_ptr's claim, and the flag true makes the handle the owner.
  Bind(document.release(), true);
  return true;
}

bool TXmlDocument::LoadFromString(const WCHAR* text) {
  WideXmlDocument* document = Document();
  if (document == nullptr) return false;
  return document->Parse(text).Succeeded();
}

bool TXmlDocument::LoadFromFile(const WCHAR* path) {
  WideXmlDocument* document = Document();
  if (document == nullptr || path == nullptr) return false;
#if defined(EXTINFO_FAULT_INJECTION)
  // A planned failure of the test build: the file cannot be opened, the document stays empty.
  if (const DWORD fault = TakePlatformFault(PlatformFaultFileOpen); fault != ERROR_SUCCESS) {
    SetLastError(fault);
    return false;
  }
#endif
  // By the UTF-16 name itself: the document remembers the name it was given.
  return document->LoadFile(path);
}

bool TXmlDocument::SaveToFile(const WCHAR* path) const {
  const WideXmlDocument* document = Document();
  if (document == nullptr || path == nullptr) return false;
  return document->SaveFile(path);
}

bool TXmlDocument::GetRootElement(TXmlElement& out) const {
  const WideXmlDocument* document = Document();
  if (document == nullptr) return false;
  return out.Bind(document->RootElement(), false);
}

// False also for an unbound handle, so it does not prove that a document is there.
bool TXmlDocument::HasError() const {
  const WideXmlDocument* document = Document();
  return document != nullptr && document->Error();
}

int TXmlDocument::GetErrorId() const {
  const WideXmlDocument* document = Document();
  return document == nullptr ? 0 : static_cast<int>(document->ErrorId());
}

void TXmlDocument::GetErrorText(TStringEx& out) const {
  const WideXmlDocument* document = Document();
  out = document == nullptr ? u"" : document->ErrorText();
}

void TXmlDocument::ClearError() {
  WideXmlDocument* document = Document();
  if (document != nullptr) document->ClearError();
}
