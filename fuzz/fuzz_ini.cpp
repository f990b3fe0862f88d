// Fuzz target: the in-memory INI text of the profile store, parsed, every
// section and value read back (typed readers included), written once and
// turned back into text, which must parse again.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/IniFile.h"
#include "profile/MemIni.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace zk;
  const AnsiString text(reinterpret_cast<const char*>(Data), Size);
  TsfsMemIni ini(text);
  TStringList sections;
  ini.ReadSections(sections);
  for (int i = 0; i < sections.Count(); ++i) {
    const AnsiString section = sections[i];
    TStringList keys;
    TStringList values;
    ini.ReadSection(section, keys);
    ini.ReadSectionValues(section, values);
    for (int k = 0; k < keys.Count(); ++k) {
      ini.ReadString(section, keys[k], "");
      ini.ReadInteger(section, keys[k], 0);
      ini.ReadBool(section, keys[k], false);
      ini.ValueExists(section, keys[k]);
    }
    ini.SectionExists(section);
  }
  ini.WriteString("FILEINFO", "ProductName", "ZK2016");
  if (sections.Count() > 0) {
    ini.DeleteKey(sections[0], "ProductName");
    ini.EraseSection(sections[sections.Count() - 1]);
  }
  TsfsMemIni again(ini.GetText());
  again.ReadString("FILEINFO", "ProductName", "");
  StrToIntDef(text, 0);
  return 0;
}
