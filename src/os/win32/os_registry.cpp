/*
 * Reads, writes, lists and deletes registry keys and values, with names and text in UTF-8 for the
 * caller whatever the system. Each operation first turns its name into a SystemText, then picks
 * the W call on the NT family and the A call elsewhere. Statuses go through Ok, which leaves the
 * error where GetLastError finds it. Data of the text types is converted on the way in and out,
 * while other types pass as raw bytes. Open and Create give the RegKey whose handle the other
 * methods use, and an empty RegKey stands for failure.
 */
#include <cstring>

#include "os/win32/win.h"

namespace os {

namespace {

HKEY K(std::uintptr_t h) { return reinterpret_cast<HKEY>(h); }
HKEY Root(RootKey root) { return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(root)); }

// Registry calls return their error instead of setting the thread's last error.
bool Ok(LONG status) {
  ::SetLastError(DWORD(status));
  // A success is recorded too, so the last error is then 0 and no older one remains.
  return status == ERROR_SUCCESS;
}

using win32::NtFamily;
using win32::SystemText;

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Lists the names of a key's subkeys or of its values: one query gives their count and longest
// length, then each is fetched by index. A key without any gives an empty list; nullopt means that
// a call failed.
std::optional<std::vector<std::string>> Enumerate(HKEY key, bool subKeys) {
  DWORD count = 0, longest = 0;
  const bool nt = NtFamily();
  // Lengths in characters, without the terminator.
  DWORD* const keys = subKeys ? &count : nullptr;
  DWORD* const keyLength = subKeys ? &longest : nullptr;
  DWORD* const values = subKeys ? nullptr : &count;
  DWORD* const valueLength = subKeys ? nullptr : &longest;
  LONG status = nt ? ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, keys, keyLength, nullptr, values, valueLength,
                                        nullptr, nullptr, nullptr)
                   : ::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, keys, keyLength, nullptr, values, valueLength,
                                        nullptr, nullptr, nullptr);
  if (!Ok(status)) return std::nullopt;
  std::vector<std::string> names;
  // Both buffers have room for the longest name and its terminator. A longer name added after the
  // query does not fit, and the whole listing then fails.
  std::wstring wide(longest + 1, L'\0');
  std::string ansi(longest + 1, '\0');
  for (DWORD i = 0; i < count; ++i) {
    // Goes in as the buffer's room and comes back as the name's length without terminator, so it
    // is set anew each round: with a longest name of 5, 6 goes in and a three-letter name brings
    // back 3.
    DWORD size = longest + 1;
    if (nt) {
      status = subKeys ? ::RegEnumKeyExW(key, i, wide.data(), &size, nullptr, nullptr, nullptr, nullptr)
                       : ::RegEnumValueW(key, i, wide.data(), &size, nullptr, nullptr, nullptr, nullptr);
    } else {
      status = subKeys ? ::RegEnumKeyExA(key, i, ansi.data(), &size, nullptr, nullptr, nullptr, nullptr)
                       : ::RegEnumValueA(key, i, ansi.data(), &size, nullptr, nullptr, nullptr, nullptr);
    }
    // Entries deleted since the count was taken end the list early; that is no failure, so it is
    // tested before Ok.
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (!Ok(status)) return std::nullopt;
    // A name with a lone surrogate could not be named again by any call of the kit: it is left out.
    auto name = nt ? win32::Utf8(std::wstring_view(wide.data(), size)) : Utf8FromAnsi({ansi.data(), size});
    if (name) names.push_back(std::move(*name));
  }
  return names;
}

// A value's data as the system gave it, of a text type turned into UTF-8 (its zeros kept, so that a
// terminator or a multi-string's separators stay where they were).
std::optional<std::string> DataFromSystem(DWORD type, std::string data) {
  if (!IsText(type)) return data;
  if (!NtFamily()) return Utf8FromAnsi(data);
  // Counts whole UTF-16 units: of 7 bytes, 3 units are kept and the odd last byte is dropped.
  std::wstring wide(data.size() / sizeof(wchar_t), L'\0');
  std::memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
  return win32::Utf8(wide);
}

}  // namespace

void RegKey::Close() {
  if (handle_ != 0) {
    ::RegCloseKey(K(handle_));
    // Zeroed so that a second Close does nothing.
    handle_ = 0;
  }
}

RegKey RegKey::Open(RootKey root, const std::string& path, RegAccess access, RegView view) {
  const SystemText name(path, SystemText::Plain);
  if (!name) return RegKey();
  HKEY key = nullptr;
  // Any access other than All opens the key for reading only.
  REGSAM sam = access == RegAccess::All ? KEY_ALL_ACCESS : KEY_READ;
  // Asked for only when named: older Windows may refuse flags they do not know.
  if (view != RegView::Default) sam |= view == RegView::Bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  if (!Ok(NtFamily() ? ::RegOpenKeyExW(Root(root), name.W(), 0, sam, &key)
                     : ::RegOpenKeyExA(Root(root), name.A(), 0, sam, &key)))
    return RegKey();
  return RegKey(reinterpret_cast<std::uintptr_t>(key));
}

// Opens the key if it exists already, and does not tell the caller which of the two happened.
RegKey RegKey::Create(RootKey root, const std::string& path) {
  const SystemText name(path, SystemText::Plain);
  if (!name) return RegKey();
  HKEY key = nullptr;
  // The W and A calls differ in the types of both function and text, hence the generic parameters.
  const auto create = [&](auto createKey, auto text) {
    return createKey(Root(root), text, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  };
  if (!Ok(NtFamily() ? create(::RegCreateKeyExW, name.W()) : create(::RegCreateKeyExA, name.A()))) return RegKey();
  return RegKey(reinterpret_cast<std::uintptr_t>(key));
}

std::optional<RegValue> RegKey::Query(const std::string& name) const {
  const SystemText valueName(name, SystemText::Plain);
  if (!valueName) return std::nullopt;
  const auto query = [&](DWORD& type, void* data, DWORD& size) {
    auto* bytes = static_cast<BYTE*>(data);
    return NtFamily() ? ::RegQueryValueExW(K(handle_), valueName.W(), nullptr, &type, bytes, &size)
                      : ::RegQueryValueExA(K(handle_), valueName.A(), nullptr, &type, bytes, &size);
  };
  DWORD type = 0, size = 0;
  // Without a buffer the call reports only the type and the size in bytes.
  if (!Ok(query(type, nullptr, size))) return std::nullopt;
  std::string data(size, '\0');
  // The value may change between the two calls; ask again until the buffer is large enough.
  for (;;) {
    size = DWORD(data.size());
    LONG status = query(type, data.data(), size);
    if (status == ERROR_MORE_DATA) {
      // The failed call has put the needed size in size: a value grown from 10 to 24 bytes gives
      // 24 here, and the next round asks with that much.
      data.resize(size);
      continue;
    }
    if (!Ok(status)) return std::nullopt;
    // The value may also have shrunk since it was measured, so the surplus is cut off.
    data.resize(size);
    auto text = DataFromSystem(type, std::move(data));
    if (!text) return std::nullopt;
    return RegValue{RegType(type), std::move(*text)};
  }
}

// Size counts bytes of the caller's data, and no terminator is added: text that should be stored
// with one must include it.
bool RegKey::Set(const std::string& name, RegType type, const void* data, std::size_t size) {
  const SystemText valueName(name, SystemText::Plain);
  if (!valueName) return false;
  const auto* bytes = static_cast<const BYTE*>(data);
  if (!IsText(DWORD(type))) {
    return Ok(NtFamily() ? ::RegSetValueExW(K(handle_), valueName.W(), 0, DWORD(type), bytes, DWORD(size))
                         : ::RegSetValueExA(K(handle_), valueName.A(), 0, DWORD(type), bytes, DWORD(size)));
  }
  // Text goes whole, zeros included: a terminator or a multi-string's separators stay where they were.
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  if (NtFamily()) {
    // Text that cannot be converted leaves the value unwritten. The size passed on is in bytes
    // again: "ab" with its terminator comes in as 3 bytes and is stored as 6.
    const auto wide = win32::Wide(text);
    return wide && Ok(::RegSetValueExW(K(handle_), valueName.W(), 0, DWORD(type),
                                       reinterpret_cast<const BYTE*>(wide->data()), DWORD(wide->size() * sizeof(wchar_t))));
  }
  const auto ansi = win32::Ansi(text);
  return ansi && Ok(::RegSetValueExA(K(handle_), valueName.A(), 0, DWORD(type),
                                     reinterpret_cast<const BYTE*>(ansi->data()), DWORD(ansi->size())));
}

bool RegKey::DeleteValue(const std::string& name) {
  const SystemText valueName(name, SystemText::Plain);
  return valueName && Ok(NtFamily() ? ::RegDeleteValueW(K(handle_), valueName.W())
                                    : ::RegDeleteValueA(K(handle_), valueName.A()));
}

std::optional<std::vector<std::string>> RegKey::SubKeyNames() const { return Enumerate(K(handle_), true); }

std::optional<std::vector<std::string>> RegKey::ValueNames() const { return Enumerate(K(handle_), false); }

bool RegKey::Flush() { return Ok(::RegFlushKey(K(handle_))); }

// The NT family refuses to delete a key that still has subkeys, so those must go first; Windows 9x
// deletes them along with it.
bool RegDeleteKey(RootKey root, const std::string& path) {
  const SystemText name(path, SystemText::Plain);
  return name && Ok(NtFamily() ? ::RegDeleteKeyW(Root(root), name.W()) : ::RegDeleteKeyA(Root(root), name.A()));
}

}  // namespace os
