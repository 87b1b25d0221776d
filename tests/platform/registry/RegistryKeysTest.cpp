// Keys: creating, opening, names and paths, enumeration order, access rights, deletion and the
// predefined roots.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "support/TestProcess.h"
#include "RegistryTestSupport.h"

namespace {

using extinfo::test::CreateKey;
using extinfo::test::SubkeyNames;
using extinfo::test::Utf8;

// Checks the registry functions on keys through their return codes and through what later calls
// find in the store. A typical test makes its own key under HKEY_CURRENT_USER with CreateKey,
// calls the function under test directly, and compares the key afterwards, mostly through
// SubkeyNames, which gives the enumerated names joined by '|'. Handles are mostly held by
// UniqueHKey, which closes them at the end of the scope while the keys themselves stay. Tests that
// run in the same process share one store, so a new test needs a key name of its own; the tests
// that need an empty store rerun themselves in a fresh process.
constexpr LONG kSuccess = ERROR_SUCCESS;

// Hands back the raw status instead of asserting, because many tests expect the open to fail. On
// success the new handle belongs to `key`.
LONG Open(HKEY root, const char16_t* path, REGSAM access, UniqueHKey& key) {
  return RegOpenKeyExW(root, path, 0, access, key.put());
}

// The first create reports a new key only if nothing else in the same store has made this path
// before.
TEST(RegistryKeys, CreateReportsNewThenExistingAndOpenFindsTheKey) {
  UniqueHKey first;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Brevanta\\Probe", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, first.put(), &disposition),
            kSuccess);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);

  // The same `disposition` variable is passed again, so the second call must really overwrite the
  // REG_CREATED_NEW_KEY left by the first.
  UniqueHKey second;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Brevanta\\Probe", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, second.put(), &disposition),
            kSuccess);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  UniqueHKey opened;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Brevanta\\Probe", KEY_READ, opened), kSuccess);
  // A failed open must leave the holder empty, or its destructor would close a handle that was
  // never opened.
  UniqueHKey missing;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Brevanta\\Other", KEY_READ, missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing.get(), nullptr);
}

// Folding has to cover more than ASCII: the name mixes Latin, Cyrillic and Greek letters whose
// lower and upper case are single UTF-16 units, such as U+00E9 and U+00C9.
TEST(RegistryKeys, NamesMatchWithoutRegardToCaseAndKeepTheirCreatedCase) {
  UniqueHKey created(CreateKey(HKEY_CURRENT_USER, u"CaseRoot\\MixedCase\u00C9t\u00E9\u0416\u03A9"));
  UniqueHKey parent(CreateKey(HKEY_CURRENT_USER, u"CaseRoot"));

  struct Case {
    const char16_t* spelling;
  };
  // The first spelling lowers the child name, the second raises the whole path, and the third
  // changes only the parent's part, so both path components are matched by folded name.
  const Case spellings[] = {
      {u"CaseRoot\\mixedcase\u00E9t\u00E9\u0436\u03C9"},
      {u"CASEROOT\\MIXEDCASE\u00C9T\u00C9\u0416\u03A9"},
      {u"caseroot\\MixedCase\u00C9t\u00E9\u0416\u03A9"},
  };
  for (const Case& c : spellings) {
    UniqueHKey key;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, c.spelling, KEY_READ, key), kSuccess) << Utf8(c.spelling);
  }
  // Creating under another spelling opens the same key and keeps the first spelling.
  DWORD disposition = 0;
  UniqueHKey again;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"CASEROOT\\MIXEDCASE\u00C9T\u00C9\u0416\u03A9", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, again.put(), &disposition),
            kSuccess);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // A single entry in the first spelling shows two things at once: no second key was added and the
  // stored name was not rewritten.
  EXPECT_EQ(SubkeyNames(parent.get()), u"MixedCase\u00C9t\u00E9\u0416\u03A9");
}

TEST(RegistryKeys, CharactersWithoutAnUpperCaseFormStayDistinct) {
  // "ss" and the sharp s differ: the sharp s has no one-unit upper case.
  UniqueHKey parent(CreateKey(HKEY_CURRENT_USER, u"Distinct"));
  // The sharp s is created first, so the order expected below cannot come from the order of
  // creation.
  UniqueHKey a(CreateKey(parent.get(), u"stra\u00DFe"));
  UniqueHKey b(CreateKey(parent.get(), u"strasse"));
  // Both names fold to the same four units S, T, R, A; the fifth decides, 'S' (0x53) against
  // U+00DF, so "strasse" comes first.
  EXPECT_EQ(SubkeyNames(parent.get()), u"strasse|stra\u00DFe");

  UniqueHKey slash(CreateKey(parent.get(), u"a/b"));
  UniqueHKey nested;
  // If '/' were taken as a separator, creating "a/b" would have made a key "a" and this open would
  // succeed.
  EXPECT_EQ(Open(parent.get(), u"a", KEY_READ, nested), ERROR_FILE_NOT_FOUND) << "'/' is part of a name";
}

TEST(RegistryKeys, SubkeysEnumerateInTheOrderOfTheirFoldedNames) {
  UniqueHKey parent(CreateKey(HKEY_CURRENT_USER, u"Order"));
  // Created out of order; folded, '_' (0x5F) sorts after the letters' upper case and
  // 'é' (folded 0xC9) after every ASCII letter, while a prefix sorts first.
  for (const char16_t* name : {u"beta", u"Alpha", u"_under", u"\u00E9cole", u"ALPHA2", u"alph", u"Zulu", u"b"}) {
    // The handle closes at the end of each pass, but the key stays, which is what the enumeration
    // below relies on.
    UniqueHKey child(CreateKey(parent.get(), name));
  }
  // Folded, ALPH is a prefix of ALPHA and that of ALPHA2, so the shortest comes first, and B
  // precedes BETA for the same reason. Then 'Z' (0x5A) sorts before '_' (0x5F), and 0xC9 comes
  // last.
  EXPECT_EQ(SubkeyNames(parent.get()), u"alph|Alpha|ALPHA2|b|beta|Zulu|_under|\u00E9cole");
}

// Callers may enumerate backwards, jump, or repeat an index, so an answer must depend on the index
// alone and not on the call before it.
TEST(RegistryKeys, EnumerationGivesTheSameEntryForAnIndexWhateverOrderItIsAskedIn) {
  UniqueHKey parent(CreateKey(HKEY_CURRENT_USER, u"AnyOrder"));
  // Alternating case makes the expected order depend on folding: by raw code units B, D and F
  // would come before a, c and e. Folded, the order is that of this array, so names[index] is the
  // expected entry.
  const std::u16string names[] = {u"a", u"B", u"c", u"D", u"e", u"F"};
  for (const std::u16string& name : names) {
    UniqueHKey child(CreateKey(parent.get(), name));
    // Each subkey gets a value of the same name in the parent, so one array serves to check both
    // the key and the value enumeration.
    ASSERT_EQ(extinfo::test::SetString(parent.get(), name.c_str(), u"x"), kSuccess);
  }
  UniqueHKey other;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"AnyOrder", KEY_READ, other), kSuccess);

  // Index 6 is one past the six names. The third order asks for it in the middle and then goes
  // back to 1 and 2, so running off the end must not spoil later answers.
  const std::vector<DWORD> orders[] = {{0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}, {2, 3, 0, 1, 5, 4, 6, 1, 2}};
  for (const std::vector<DWORD>& order : orders) {
    for (std::size_t step = 0; step < order.size(); ++step) {
      const DWORD index = order[step];
      // Alternate two handles to the same key, so that each sees the other's steps between its own.
      HKEY key = step % 2 == 0 ? parent.get() : other.get();
      char16_t name[16];
      // The length goes in as the capacity and comes back as the name's length without terminator,
      // so it must be set again at each step; a leftover 1 would be too small for the next name.
      DWORD length = 16;
      const LONG subkey = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
      char16_t valueName[16];
      DWORD valueLength = 16;
      const LONG value = RegEnumValueW(key, index, valueName, &valueLength, nullptr, nullptr, nullptr, nullptr);
      // Past the end both enumerations must say so, and the step stops here because names[index]
      // would read beyond the array.
      if (index >= std::size(names)) {
        EXPECT_EQ(subkey, ERROR_NO_MORE_ITEMS);
        EXPECT_EQ(value, ERROR_NO_MORE_ITEMS);
        continue;
      }
      // The buffers are meaningful only after success, so the test ends here rather than compare
      // unset characters.
      ASSERT_EQ(subkey, kSuccess) << index;
      ASSERT_EQ(value, kSuccess) << index;
      EXPECT_EQ(std::u16string(name, length), names[index]) << index;
      EXPECT_EQ(std::u16string(valueName, valueLength), names[index]) << index;
    }
  }
}

// This is the usual loop for clearing a key: after each deletion the remaining subkeys move down,
// so index 0 must give the next one until none is left. A rising index would skip entries.
TEST(RegistryKeys, DeletingEveryFirstSubkeyEmptiesTheKey) {
  UniqueHKey parent(CreateKey(HKEY_CURRENT_USER, u"Emptying"));
  for (const char16_t* name : {u"one", u"two", u"three"}) UniqueHKey child(CreateKey(parent.get(), name));
  int deleted = 0;
  for (;;) {
    char16_t name[16];
    DWORD length = 16;
    const LONG rc = RegEnumKeyExW(parent.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, kSuccess);
    ASSERT_EQ(RegDeleteKeyW(parent.get(), name), kSuccess);
    // The bound keeps the loop finite: if a deleted key still turned up in the enumeration, the
    // fourth pass would fail here instead of running for ever.
    ASSERT_LE(++deleted, 3);
  }
  EXPECT_EQ(deleted, 3);
}

TEST(RegistryKeys, EnumerationReportsTheNeededNameLengthWhenTheBufferIsTooSmall) {
  UniqueHKey parent(CreateKey(HKEY_CURRENT_USER, u"EnumBuffer"));
  UniqueHKey child(CreateKey(parent.get(), u"Twelve_Chars"));

  // The buffer really holds 32 units; only the capacity passed in changes from case to case, so a
  // call that ignored it would show up as a wrong result and not as an overrun.
  char16_t name[32];
  struct Case {
    DWORD capacity;
    LONG result;
    DWORD after;
  };
  // "Twelve_Chars" has 12 units. The reported length leaves the terminator out on failure as on
  // success, so a caller has to add one: a capacity of 12 fails and 13 succeeds.
  const Case cases[] = {
      {0, ERROR_MORE_DATA, 12},
      {12, ERROR_MORE_DATA, 12},  // the terminator needs room too
      {13, kSuccess, 12},
      {32, kSuccess, 12},
  };
  for (const Case& c : cases) {
    // A copy is needed because the call overwrites it with the name's length.
    DWORD length = c.capacity;
    EXPECT_EQ(RegEnumKeyExW(parent.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), c.result)
        << c.capacity;
    EXPECT_EQ(length, c.after) << c.capacity;
  }
  // The last case succeeded with the full capacity, so the buffer now holds the whole name.
  EXPECT_EQ(std::u16string(name), u"Twelve_Chars");
  // RegEnumKeyW takes the capacity by value and cannot report the length needed; it must still
  // count the terminator, so 12 is too small here as well.
  EXPECT_EQ(RegEnumKeyW(parent.get(), 0, name, 12), ERROR_MORE_DATA);
  EXPECT_EQ(RegEnumKeyW(parent.get(), 1, name, 32), ERROR_NO_MORE_ITEMS);
}

TEST(RegistryKeys, PathRulesFollowWindows) {
  UniqueHKey parent(CreateKey(HKEY_CURRENT_USER, u"Paths"));
  // A single name may have up to 255 units; 256 is the first length refused.
  const std::u16string longest(255, u'k');
  const std::u16string tooLong(256, u'k');
  struct Case {
    std::u16string path;
    LONG created;
  };
  // Malformed separators and overlong names give different errors. The last path has a valid first
  // part, to show that the whole path is checked before any of it is created.
  const Case cases[] = {
      {u"one\\two\\", kSuccess},        // one trailing separator is ignored
      {u"\\leading", ERROR_BAD_PATHNAME},
      {u"double\\\\sep", ERROR_BAD_PATHNAME},
      {longest, kSuccess},
      {u"ok\\" + tooLong, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    UniqueHKey key;
    EXPECT_EQ(RegCreateKeyExW(parent.get(), c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                              nullptr),
              c.created)
        << Utf8(c.path);
  }
  UniqueHKey key;
  // The key made from "one\\two\\" must be found without the trailing separator, so it is the same
  // key and has no extra empty-named child.
  EXPECT_EQ(Open(parent.get(), u"one\\two", KEY_READ, key), kSuccess);
  EXPECT_EQ(Open(parent.get(), u"ok", KEY_READ, key), ERROR_FILE_NOT_FOUND) << "a refused path creates nothing";
  // Opening applies the same length limit as creating: the overlong name is refused as an
  // argument, not reported as missing.
  EXPECT_EQ(Open(parent.get(), tooLong.c_str(), KEY_READ, key), ERROR_INVALID_PARAMETER);
}

TEST(RegistryKeys, EmptyOrNullSubkeyGivesTheKeyItself) {
  UniqueHKey parent(CreateKey(HKEY_CURRENT_USER, u"Self"));
  UniqueHKey same;
  ASSERT_EQ(RegOpenKeyExW(parent.get(), u"", 0, KEY_READ, same.put()), kSuccess);
  EXPECT_NE(same.get(), parent.get()) << "RegOpenKeyExW opens a new handle";
  UniqueHKey alsoSame;
  ASSERT_EQ(RegOpenKeyExW(parent.get(), nullptr, 0, KEY_READ, alsoSame.put()), kSuccess);

  // A plain HKEY is used because these older functions may hand back the parent's own handle; a
  // UniqueHKey would then close the same handle twice.
  HKEY legacy = nullptr;
  ASSERT_EQ(RegOpenKeyW(parent.get(), nullptr, &legacy), kSuccess);
  EXPECT_EQ(legacy, parent.get()) << "RegOpenKeyW hands back the same handle";
  ASSERT_EQ(RegCreateKeyW(parent.get(), u"", &legacy), kSuccess);
  EXPECT_EQ(legacy, parent.get());
  ASSERT_EQ(RegCreateKeyW(parent.get(), u"Child", &legacy), kSuccess);
  EXPECT_NE(legacy, parent.get());
  // Only this last handle is separate from the parent's, so only it is closed by hand.
  EXPECT_EQ(RegCloseKey(legacy), kSuccess);
}

// Rights belong to the handle and are fixed when it is opened: handles to the same key, opened
// with different access, must be allowed different calls.
TEST(RegistryKeys, HandlesHonourTheirAccessRights) {
  UniqueHKey writable(CreateKey(HKEY_CURRENT_USER, u"Rights\\Sub"));
  const DWORD one = 1;
  const auto* data = reinterpret_cast<const BYTE*>(&one);

  UniqueHKey readOnly;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Rights", KEY_READ, readOnly), kSuccess);
  EXPECT_EQ(RegSetValueExW(readOnly.get(), u"v", 0, REG_DWORD, data, 4), ERROR_ACCESS_DENIED);
  // No value "v" exists yet, so the refusal shows that the rights are checked before the value is
  // looked up; otherwise the answer would be ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegDeleteValueW(readOnly.get(), u"v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(readOnly.get(), u"Sub"), ERROR_ACCESS_DENIED);
  UniqueHKey child;
  EXPECT_EQ(RegCreateKeyExW(readOnly.get(), u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, child.put(), nullptr),
            ERROR_ACCESS_DENIED);
  // Creation rights matter only when something is created: "Sub" exists, so the read-only parent
  // handle is enough to open it through the create call.
  EXPECT_EQ(RegCreateKeyExW(readOnly.get(), u"Sub", 0, nullptr, 0, KEY_READ, nullptr, child.put(), nullptr),
            kSuccess)
      << "opening an existing key creates nothing";

  UniqueHKey writeOnly;
  // KEY_WOW64_64KEY selects a registry view and grants nothing, so this handle may set values but
  // neither query nor enumerate.
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Rights", KEY_SET_VALUE | KEY_WOW64_64KEY, writeOnly), kSuccess);
  EXPECT_EQ(RegSetValueExW(writeOnly.get(), u"v", 0, REG_DWORD, data, 4), kSuccess);
  // The size is shared with the later query through `generic`, which needs it to be at least 4
  // still after the refused call.
  DWORD size = 4;
  DWORD read = 0;
  EXPECT_EQ(RegQueryValueExW(writeOnly.get(), u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size),
            ERROR_ACCESS_DENIED);
  char16_t name[16];
  DWORD length = 16;
  EXPECT_EQ(RegEnumKeyExW(writeOnly.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);

  // GENERIC_READ carries none of the specific key rights in its bits; the open must translate it
  // into them before the query can pass.
  UniqueHKey generic;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Rights", GENERIC_READ, generic), kSuccess);
  EXPECT_EQ(RegQueryValueExW(generic.get(), u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size),
            kSuccess);
  // The 1 was stored through the write-only handle, so two handles with different rights see the
  // same value.
  EXPECT_EQ(read, 1u);
}

TEST(RegistryKeys, ClosedAndUnknownHandlesAreInvalid) {
  // The handle is kept plain because the test closes it itself; a UniqueHKey would close it once
  // more at the end of the scope.
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Closing");
  ASSERT_EQ(RegCloseKey(key), kSuccess);
  // Nothing is opened between the two closes, so the old handle value cannot have been given out
  // again.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  UniqueHKey child;
  EXPECT_EQ(RegOpenKeyExW(key, u"", 0, KEY_READ, child.put()), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), kSuccess) << "predefined keys stay open";
  EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x1234), u"x", 0, KEY_READ, child.put()), ERROR_INVALID_HANDLE);
}

TEST(RegistryKeys, HandleToAKeyDeletedElsewhereReportsKeyDeleted) {
  // The handle stays open during the deletion, which must neither be refused for that reason nor
  // leave the handle usable.
  UniqueHKey held(CreateKey(HKEY_CURRENT_USER, u"Doomed"));
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Doomed"), kSuccess);
  const DWORD one = 1;
  EXPECT_EQ(RegSetValueExW(held.get(), u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_KEY_DELETED);
  UniqueHKey child;
  // A create below a deleted key has to fail too; otherwise it would leave a child whose parent no
  // longer exists.
  EXPECT_EQ(RegCreateKeyExW(held.get(), u"c", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, child.put(), nullptr),
            ERROR_KEY_DELETED);
  // A new key of the same name is another key: the old handle does not reach it.
  UniqueHKey reborn(CreateKey(HKEY_CURRENT_USER, u"Doomed"));
  // With "Doomed" created again, a handle that found its key by path would succeed here. The error
  // shows that a handle is bound to the one key it was opened on.
  DWORD count = 0;
  EXPECT_EQ(RegQueryInfoKeyW(held.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
  // Closing still works on a deleted key. It is done by hand to check the result, and the release
  // that follows keeps the destructor from closing the handle a second time.
  EXPECT_EQ(RegCloseKey(held.get()), kSuccess);
  (void)held.release();

  // Deleted by another process.
  UniqueHKey other(CreateKey(HKEY_CURRENT_USER, u"DoomedElsewhere"));
  // The handle was opened here before the other process deletes the key, so this process can learn
  // of the deletion only from the shared store.
  const int status = extinfo::test::RunInChild(
      [] { return RegDeleteKeyW(HKEY_CURRENT_USER, u"DoomedElsewhere") == ERROR_SUCCESS ? 0 : 1; });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(extinfo::test::SetString(other.get(), u"v", u"x"), ERROR_KEY_DELETED);
}

TEST(RegistryKeys, DeleteKeyRefusesAKeyWithSubkeysAndTakesItsValues) {
  UniqueHKey parent(CreateKey(HKEY_CURRENT_USER, u"Deleting\\Child"));
  // The handle is dropped so that the refusal below comes from the subkey alone and not from an
  // open handle.
  parent.reset();
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Deleting"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Deleting\\Missing"), ERROR_FILE_NOT_FOUND);

  UniqueHKey child(CreateKey(HKEY_CURRENT_USER, u"Deleting\\Child"));
  ASSERT_EQ(extinfo::test::SetString(child.get(), u"v", u"data"), kSuccess);
  child.reset();
  // The deletion uses another spelling, so the case-blind match holds for deleting as well.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"deleting\\CHILD"), kSuccess);
  // Creating the key again is how the test looks for leftovers: values that outlived the old key
  // could turn up under the new one.
  UniqueHKey recreated(CreateKey(HKEY_CURRENT_USER, u"Deleting\\Child"));
  EXPECT_EQ(extinfo::test::ValueNames(recreated.get()), u"") << "values went with the key";
  recreated.reset();
  // The child has to go first. The same call that was refused at the start then succeeds, because
  // "Deleting" has no subkeys any more.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Deleting\\Child"), kSuccess);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Deleting"), kSuccess);
}

TEST(RegistryKeys, DeleteTreeRemovesTheWholeTreeOrOnlyWhatIsBelow) {
  // One call makes the keys on the way too, so "A" is three levels deep with a value at the
  // bottom, and a deletion has to reach all of it.
  UniqueHKey deep(CreateKey(HKEY_CURRENT_USER, u"Tree\\A\\B\\C"));
  ASSERT_EQ(extinfo::test::SetString(deep.get(), u"v", u"x"), kSuccess);
  // This handle to "D" is kept for the last check, where it must notice that its key went with the
  // tree.
  UniqueHKey other(CreateKey(HKEY_CURRENT_USER, u"Tree\\D"));
  UniqueHKey tree(CreateKey(HKEY_CURRENT_USER, u"Tree"));
  ASSERT_EQ(extinfo::test::SetString(tree.get(), u"top", u"x"), kSuccess);

  // With a name given, the named key itself goes along with everything below it, while its sibling
  // "D" stays.
  ASSERT_EQ(RegDeleteTreeW(tree.get(), u"A"), kSuccess);
  EXPECT_EQ(SubkeyNames(tree.get()), u"D");
  EXPECT_EQ(RegDeleteTreeW(tree.get(), u"A"), ERROR_FILE_NOT_FOUND);

  // With a null name only the contents go: "D" and the value "top" disappear, but the key behind
  // the handle stays and can be opened again.
  ASSERT_EQ(RegDeleteTreeW(tree.get(), nullptr), kSuccess);
  EXPECT_EQ(SubkeyNames(tree.get()), u"");
  EXPECT_EQ(extinfo::test::ValueNames(tree.get()), u"") << "a null subkey deletes the key's values too";
  UniqueHKey stillThere;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Tree", KEY_READ, stillThere), kSuccess);
  // REG_NONE with no data is a valid value to set, so the error must come from the deleted key and
  // not from the arguments.
  EXPECT_EQ(RegSetValueExW(other.get(), u"v", 0, REG_NONE, nullptr, 0), ERROR_KEY_DELETED);
}

TEST(RegistryKeys, ClassesRootIsTheMachineClassesKey) {
  // HKEY_CLASSES_ROOT is no store of its own: what is written through it must appear under
  // HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes.
  UniqueHKey viaRoot(CreateKey(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000001}"));
  // A null name stands for the key's default value, when writing here and when reading below.
  ASSERT_EQ(extinfo::test::SetString(viaRoot.get(), nullptr, u"Probe"), kSuccess);

  UniqueHKey viaMachine;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"software\\classes\\CLSID\\{00000000-0000-0000-0000-000000000001}", KEY_READ,
                 viaMachine),
            kSuccess);
  EXPECT_EQ(extinfo::test::GetString(viaMachine.get(), nullptr), u"Probe");

  // The keys behind the predefined roots stay.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes"), ERROR_ACCESS_DENIED);
  // "SOFTWARE" contains the classes key, so removing it would take that key along; a null name
  // would do the same from the root itself.
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, nullptr), ERROR_ACCESS_DENIED);
  // An empty name means the key itself, so this asks to delete a predefined root.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
  // Keys that earlier tests put under the classes root in this store are gone after this, so a
  // later test has to register its own.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, nullptr), kSuccess) << "emptying the classes is allowed";
  EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT), u"");
}

TEST(RegistryKeys, NewStoreHoldsTheMachineClassesKeyAndTheRoots) {
  // Other tests leave keys behind in this process's store, so the contents of a new one can be
  // seen only in a process that has not used it. The checks run there, and this run returns.
  if (extinfo::test::RerunInFreshProcess()) return;
  UniqueHKey classes;
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes", KEY_READ, classes), kSuccess);
  EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE), u"SOFTWARE");
  // HKEY_CLASSES_ROOT is listed empty as well: its key exists from the start but has no subkeys
  // yet.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_USERS, HKEY_CURRENT_CONFIG, HKEY_CLASSES_ROOT})
    EXPECT_EQ(SubkeyNames(root), u"");
}

TEST(RegistryKeys, QueryInfoKeyCountsAndMeasures) {
  UniqueHKey key;
  // The class parameter is declared as a pointer to writable characters, hence the cast on the
  // literal.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Info", 0, const_cast<LPWSTR>(u"KeyClass"), 0, KEY_ALL_ACCESS,
                            nullptr, key.put(), nullptr),
            kSuccess);
  // The two names have 3 and 5 units. The second takes 10 bytes in UTF-8, so a maximum of 5 shows
  // that lengths are counted in UTF-16 units and not in bytes.
  UniqueHKey a(CreateKey(key.get(), u"abc"));
  UniqueHKey b(CreateKey(key.get(), u"\u00E9\u00E9\u00E9\u00E9\u00E9"));
  const BYTE blob[7] = {1, 2, 3, 4, 5, 6, 7};
  // The values are "seven" with 7 bytes and the default value with an empty name and 2 bytes, so
  // both count and the longest name and longest data come from the first.
  ASSERT_EQ(RegSetValueExW(key.get(), u"seven", 0, REG_BINARY, blob, 7), kSuccess);
  ASSERT_EQ(RegSetValueExW(key.get(), u"", 0, REG_BINARY, blob, 2), kSuccess);

  char16_t keyClass[16];
  DWORD classLength = 16;
  // `security` starts at 99 because the expected answer is 0: a call that left it alone would
  // otherwise pass unnoticed.
  DWORD subkeys = 0, maxSubkey = 0, maxClass = 0, values = 0, maxValueName = 0, maxValue = 0, security = 99;
  // The time starts at zero, so the lower bound checked below also fails if the call does not fill
  // it in.
  FILETIME written{};
  ASSERT_EQ(RegQueryInfoKeyW(key.get(), keyClass, &classLength, nullptr, &subkeys, &maxSubkey, &maxClass, &values,
                             &maxValueName, &maxValue, &security, &written),
            kSuccess);
  EXPECT_EQ(std::u16string(keyClass), u"KeyClass");
  EXPECT_EQ(classLength, 8u);
  EXPECT_EQ(subkeys, 2u);
  EXPECT_EQ(maxSubkey, 5u);
  EXPECT_EQ(maxClass, 0u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxValueName, 5u);
  EXPECT_EQ(maxValue, 7u);
  EXPECT_EQ(security, 0u);
  // Written after 2020-01-01 (FILETIME 0x01D5C0...) in this run.
  EXPECT_GT((static_cast<ULONGLONG>(written.dwHighDateTime) << 32) | written.dwLowDateTime, 0x01D5C00000000000ull);

  // "KeyClass" has 8 units and needs 9 with its terminator, so a capacity of 8 must fail while the
  // reported length is again 8.
  classLength = 8;
  EXPECT_EQ(RegQueryInfoKeyW(key.get(), keyClass, &classLength, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  EXPECT_EQ(classLength, 8u);

  char16_t name[16];
  DWORD nameLength = 16;
  // The 'x' makes the terminator visible: for an empty class the call must write it over the first
  // unit, not just report the length 0.
  char16_t childClass[4] = {u'x'};
  DWORD childClassLength = 4;
  ASSERT_EQ(RegEnumKeyExW(key.get(), 0, name, &nameLength, nullptr, childClass, &childClassLength, &written),
            kSuccess);
  EXPECT_EQ(childClassLength, 0u);
  EXPECT_EQ(childClass[0], u'\0');
}

// A machine name may be empty, a dot, localhost or this host's own name, with or without the
// leading backslashes, and in any case for localhost. Other names get ERROR_BAD_NETPATH.
TEST(RegistryKeys, ConnectRegistryAcceptsOnlyThisMachine) {
  // The array is zeroed and its last byte withheld from the call, so the name ends in a terminator
  // even if it was cut to fit.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::u16string hostName(host, host + std::char_traits<char>::length(host));

  const std::u16string local[] = {u"", u".", u"localhost", u"LocalHost", u"\\\\localhost", hostName,
                                  u"\\\\" + hostName};
  for (const std::u16string& name : local) {
    UniqueHKey remote;
    ASSERT_EQ(RegConnectRegistryW(name.c_str(), HKEY_LOCAL_MACHINE, remote.put()), kSuccess) << Utf8(name);
    // Succeeding is not enough: the returned handle must work as the root that was asked for, so a
    // key that exists under it is opened.
    UniqueHKey classes;
    EXPECT_EQ(Open(remote.get(), u"SOFTWARE\\Classes", KEY_READ, classes), kSuccess) << Utf8(name);
  }
  UniqueHKey nullName;
  EXPECT_EQ(RegConnectRegistryW(nullptr, HKEY_CURRENT_USER, nullName.put()), kSuccess);

  // "localhost2" begins with an accepted name, so the whole name has to be compared and not just
  // its beginning.
  for (const char16_t* name : {u"\\\\far-away-host", u"other", u"localhost2"}) {
    UniqueHKey remote;
    EXPECT_EQ(RegConnectRegistryW(name, HKEY_LOCAL_MACHINE, remote.put()), ERROR_BAD_NETPATH) << Utf8(name);
    EXPECT_EQ(remote.get(), nullptr);
  }
  // This handle is valid and open, yet it is refused, because only predefined roots can be
  // connected to.
  UniqueHKey notRoot(CreateKey(HKEY_CURRENT_USER, u"NotRoot"));
  UniqueHKey remote;
  EXPECT_EQ(RegConnectRegistryW(nullptr, notRoot.get(), remote.put()), ERROR_INVALID_HANDLE);
}

TEST(RegistryKeys, MuiStringsAreNotSupported) {
  char16_t buffer[8];
  DWORD size = 0;
  // The function exists for callers that link to it but answers with a fixed error, whether or not
  // the value "x" is there.
  EXPECT_EQ(RegLoadMUIStringW(HKEY_CURRENT_USER, u"x", buffer, sizeof buffer, &size, 0, nullptr),
            ERROR_NOT_SUPPORTED);
}

TEST(RegistryKeys, ArgumentsWindowsRefuses) {
  // The last check wants HKEY_CURRENT_USER to be empty, which holds only in a store that no other
  // test has written to.
  if (extinfo::test::RerunInFreshProcess()) return;
  UniqueHKey key;
  // Creating needs a name, unlike RegOpenKeyExW, which takes null for the key itself.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"x", 1, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
            ERROR_INVALID_PARAMETER);
  // Without a place for the handle the call must fail before it creates anything, since the caller
  // could not tell that "x" had been made.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
  // Volatile keys are refused openly; accepting the option would promise a key that disappears,
  // which this store does not provide.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"x", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            key.put(), nullptr),
            ERROR_NOT_SUPPORTED);
  // "x" does not exist here, so the result also shows that arguments are checked before the key is
  // looked up.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
  // This covers all the refused creates above at once: none of them may have left "x" behind.
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), u"") << "nothing was created";
}

}  // namespace
