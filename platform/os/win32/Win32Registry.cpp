// HKEY_CLASSES_ROOT on Windows: a key opened read-only with RegOpenKeyExW and
// all its values read with RegEnumValueW. Names and texts are converted to
// GBK; a text value that GBK cannot hold is an error, never substituted.
#include "platform/os/Registry.h"
#include "platform/os/win32/Win32Text.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace zk::os {

namespace {

// An open registry key, closed on every way out.
class TRegKey {
 public:
  TRegKey() = default;
  ~TRegKey() {
    if (FKey) ::RegCloseKey(FKey);
  }
  TRegKey(const TRegKey&) = delete;
  TRegKey& operator=(const TRegKey&) = delete;
  HKEY* Out() { return &FKey; }
  HKEY Get() const { return FKey; }

 private:
  HKEY FKey = nullptr;
};

TRegistryValue::TKind KindOf(DWORD type) {
  switch (type) {
    case REG_SZ:
      return TRegistryValue::rdString;
    case REG_EXPAND_SZ:
      return TRegistryValue::rdExpandString;
    case REG_DWORD:
    case REG_QWORD:
      return TRegistryValue::rdInteger;
    case REG_BINARY:
      return TRegistryValue::rdBinary;
    default:
      return TRegistryValue::rdUnknown;
  }
}

class TWin32Registry final : public IRegistry {
 public:
  std::optional<TRegistryKey> OpenClassesRootKey(const AnsiString& KeyName) override {
    AnsiString name = KeyName;
    while (!name.empty() && name.back() == '\\') name.pop_back();
    while (!name.empty() && name.front() == '\\') name.erase(0, 1);
    std::wstring wide;
    // A name that GBK does not hold names no key this program can ask for.
    if (!TryGbkToWide(name, wide) || wide.find(L'\0') != std::wstring::npos) return std::nullopt;
    TRegKey key;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, wide.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
      return std::nullopt;
    return ReadValues(key.Get(), KeyName);
  }

 private:
  static TRegistryKey ReadValues(HKEY key, const AnsiString& KeyName) {
    TRegistryKey values;
    DWORD maxName = 0, maxData = 0;
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &maxName, &maxData, nullptr, nullptr) != ERROR_SUCCESS)
      throw ERegistryException("Cannot read the registry key " + QuoteText(KeyName) + ".");
    std::vector<wchar_t> nameBuffer(maxName + 1);
    std::vector<BYTE> data(maxData + 2);
    for (DWORD index = 0;;) {
      DWORD nameLength = static_cast<DWORD>(nameBuffer.size());
      DWORD dataLength = static_cast<DWORD>(data.size());
      DWORD type = 0;
      const LONG rc = ::RegEnumValueW(key, index, nameBuffer.data(), &nameLength, nullptr, &type,
                                      data.data(), &dataLength);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc == ERROR_MORE_DATA) {  // a value grew meanwhile: larger buffers, same index
        nameBuffer.resize(nameBuffer.size() * 2 + 256);
        data.resize(data.size() * 2 + 256);
        continue;
      }
      if (rc != ERROR_SUCCESS)
        throw ERegistryException("Cannot read the registry key " + QuoteText(KeyName) + ".");
      ++index;
      AnsiString valueName;
      // A value whose name GBK cannot hold cannot be asked for by name.
      if (!TryWideToGbk(std::wstring_view(nameBuffer.data(), nameLength), valueName)) continue;
      TRegistryValue value;
      value.Kind = KindOf(type);
      if (value.Kind == TRegistryValue::rdString || value.Kind == TRegistryValue::rdExpandString) {
        std::wstring text(dataLength / sizeof(wchar_t), L'\0');
        if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        if (!TryWideToGbk(text, value.Text))
          throw ERegistryException("The registry value " + QuoteText(valueName) + " of " +
                                   QuoteText(KeyName) +
                                   " holds a character that the ANSI code page (GBK) cannot "
                                   "represent.");
      }
      values[valueName] = value;
    }
    return values;
  }
};

}  // namespace

IRegistry& IRegistry::Default() {
  static TWin32Registry registry;
  return registry;
}

}  // namespace zk::os
