/*
 * Opens a container document, keeps its PROFILE.INI in an in-memory INI, and moves registered
 * datasets and named memory streams to and from files of the container. Every load or save first
 * gets the open container through OpenFileSystem, which raises when none is open. Loads read a
 * Tv9Stream of a file; saves serialize into a TMemoryStream that WriteWholeFile copies into a new
 * file. The container may be owned through FOwnedFileSystem or supplied by SetFileSystem. The item
 * list is kept by RegisterItem, UnregisterItem and the removal notification, and LoadAll and
 * SaveAll walk a copy of it.
 */
#include "profile/SFSDatabase.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "container/api/FileStream.h"
#include "container/api/StreamCopy.h"
#include "platform/os/FileSystem.h"

namespace zk {

const char* const ProfileFileName = "PROFILE.INI";

namespace {

AnsiString ReadProfileFile(TSingleFileSystem& FileSystem, const char* Operation) {
  Tv9Stream stream(&FileSystem, ProfileFileName, ModeReadOnly);
  // The size is checked before any byte is read, so an oversized PROFILE.INI never costs an
  // allocation.
  const int64_t size = stream.GetSize();
  if (size > MaxProfileSize)
    throw Exception(AnsiString(Operation) + " - the profile is too large, file name = " +
                    QuoteText(ProfileFileName) + ", size = " + IntToStr(size) + ", at most " +
                    IntToStr(MaxProfileSize) + " bytes");
  return ReadWholeText(stream, ProfileFileName, Operation);
}

// Creates or replaces a file of the container's current folder with the
// whole content of Source (from its start; its position is kept). The file
// is written in whole blocks of its compressed stream, so that each block
// is compressed once.
void WriteWholeFile(TSingleFileSystem& FileSystem, const AnsiString& Name, TStream& Source) {
  const int64_t position = Source.GetPosition();
  Tv9Stream stream(&FileSystem, Name, ModeCreate);
  stream.CopyFrom(Source, 0, ReadPieceSize(stream));
  // CopyFrom with Count 0 rewinds Source and leaves it at its end; the saved position is put back,
  // which matters when Source is a named memory stream still in use.
  Source.SetPosition(position);
}

// Whether the last character of a GBK text is a single-byte backslash (a
// trail byte 0x5C of a double-byte character is not one).
bool EndsWithBackslash(const AnsiString& Text) {
  size_t last = std::string::npos;
  // CharNext steps over whole characters, so last ends at the start of the final character, and a
  // final double-byte character leaves last + 1 short of the size. For "data\" last is 4 and the
  // size 5, so the result is true; for an empty text last stays npos and the result is false.
  for (size_t i = 0; i < Text.size(); i = CharNext(Text, i)) last = i;
  return last != std::string::npos && last + 1 == Text.size() && Text[last] == '\\';
}

}  // namespace

AnsiString ReadWholeText(TStream& Stream, const AnsiString& Name, const char* Operation) {
  const int64_t size = Stream.GetSize();
  if (size < 0 || size > std::numeric_limits<int32_t>::max())
    throw Exception(AnsiString(Operation) + " - invalid file size, file name = " + QuoteText(Name) +
                    ", size = " + IntToStr(size));
  Stream.SetPosition(0);
  // Whole blocks of a compressed file at a time, each read straight into the
  // text; the text grows as the bytes arrive (the stored size is not trusted
  // for an allocation up front).
  const int64_t piece = ReadPieceSize(Stream);
  AnsiString text;
  // Example: a size of 100000 with a piece of 65536 reads 65536 and then 34464 bytes. A short Read
  // shrinks the text to what came and the loop asks again; a Read of zero or less ends the loop,
  // and the check below reports the shortfall.
  while (static_cast<int64_t>(text.size()) < size) {
    const size_t have = text.size();
    const int64_t room = std::min<int64_t>(size - static_cast<int64_t>(have), piece);
    text.resize(have + static_cast<size_t>(room));
    const int32_t got = Stream.Read(text.data() + have, static_cast<int32_t>(room));
    text.resize(have + static_cast<size_t>(std::clamp<int64_t>(got, 0, room)));
    if (got <= 0) break;
  }
  if (static_cast<int64_t>(text.size()) < size)
    throw Exception(AnsiString(Operation) + " - unexpected end of file, file name = " +
                    QuoteText(Name) + ", size = " + IntToStr(size) +
                    ", bytes read = " + IntToStr(static_cast<int64_t>(text.size())));
  return text;
}

// --- TsfsDataSet ---

TsfsDataSet::~TsfsDataSet() {
  // This takes the dataset out of the database's list and its free notifications before the
  // component is gone.
  SetDatabase(nullptr);
}

void TsfsDataSet::SetDatabase(TsfsDatabase* Database) {
  if (Database == FDatabase) return;
  if (FDatabase) FDatabase->UnregisterItem(*this);
  FDatabase = Database;
  if (FDatabase) FDatabase->RegisterItem(*this);
}

AnsiString TsfsDataSet::ResolveStorageName() {
  for (const AnsiString* candidate :
       std::initializer_list<const AnsiString*>{&StorageName, &TableName, &Name()}) {
    // Blank means empty after Trim, but the candidate is kept untrimmed; StorageName "  " with
    // TableName "Orders" makes StorageName "Orders".
    if (!Trim(*candidate).empty()) {
      StorageName = *candidate;
      return StorageName;
    }
  }
  return AnsiString();
}

// --- TsfsCustomDatabase ---

TsfsCustomDatabase::TsfsCustomDatabase(TComponent* AOwner) : TComponent(AOwner) {}

TsfsCustomDatabase::~TsfsCustomDatabase() {
  if (!FOwnedFileSystem) return;
  // A container whose file is no longer the database's name is a scratch
  // file of this component: it goes with it.
  const AnsiString containerName = FOwnedFileSystem->FileName;
  // The name is copied before CloseFileSystem frees the object it is read from, and the file is
  // deleted only after that object is gone.
  CloseFileSystem();
  if (containerName != FDataBaseName && os::FileSystem().FileExists(containerName))
    os::FileSystem().Delete(containerName);
}

void TsfsCustomDatabase::SetDataPath(const AnsiString& Value) {
  AnsiString path = Trim(Value);
  // A trailing 0x5C that is the trail byte of a double-byte character does not count, so such a
  // path still gets its own backslash; an existing single-byte one is not doubled.
  if (!EndsWithBackslash(path)) path += '\\';
  FDataPath = path;
}

void TsfsCustomDatabase::OpenDatabase(const AnsiString& FileName) {
  Open(FileName, false);
}

void TsfsCustomDatabase::OpenDatabaseReadOnly(const AnsiString& FileName) {
  Open(FileName, true);
}

void TsfsCustomDatabase::Open(const AnsiString& FileName, bool ReadOnlyOnly) {
  if (FFileSystem && FileName == FDataBaseName) return;
  CloseFileSystem();
  // The old container is closed and the new name recorded before the checks, so a missing
  // read-only file or a failed open leaves the component closed under the new name.
  FDataBaseName = FileName;
  // An existing file is opened read only even through OpenDatabase; only a missing one is created,
  // with Token as its password.
  const bool exists = !FileName.empty() && os::FileSystem().FileExists(FileName);
  if (ReadOnlyOnly && !exists) throw Exception("File '" + FileName + "' not found");
  if (FileName.empty()) return;
  // Ownership only once the open succeeded.
  FOwnedFileSystem = OpenContainer(exists ? ModeReadOnly : ModeCreate, FileName, FToken);
  FFileSystem = FOwnedFileSystem.get();
}

void TsfsCustomDatabase::CloseFileSystem() {
  FFileSystem = nullptr;
  FOwnedFileSystem.reset();
}

std::unique_ptr<Tv9FileSystem> TsfsCustomDatabase::SetFileSystem(Tv9FileSystem* FileSystem) {
  // Moving FOwnedFileSystem out leaves it null, which keeps the rule that it is set only while
  // FFileSystem is that object; passing nullptr closes the component without freeing, and the
  // caller gets the object back.
  if (FileSystem == FFileSystem) return nullptr;
  FFileSystem = FileSystem;
  return std::move(FOwnedFileSystem);
}

Tv9FileSystem& TsfsCustomDatabase::OpenFileSystem(const char* Operation) const {
  if (!FFileSystem) throw Exception(AnsiString(Operation) + " - database is not open.");
  return *FFileSystem;
}

void TsfsCustomDatabase::LoadProfile() {
  std::lock_guard<TCriticalSection> guard(FLock);
  Tv9FileSystem& fs = OpenFileSystem("TsfsCustomDatabase.LoadProfile");
  fs.ChangeDir(FDataPath);
  if (fs.FileExists(ProfileFileName))
    FIni.SetText(ReadProfileFile(fs, "TsfsCustomDatabase.LoadProfile"));
}

AnsiString TsfsCustomDatabase::GetProfileText() const {
  return FIni.GetText();
}

void TsfsCustomDatabase::SetProfileText(const AnsiString& Text) {
  FIni.SetText(Text);
}

// --- TsfsDatabase ---

TsfsDatabase::~TsfsDatabase() {
  // The list is moved out and the source cleared, because a moved-from vector need not be empty. A
  // dataset still linked here has its link cleared, so its own destructor does not call back into
  // this object.
  std::vector<TItem> items = std::move(FItems);
  FItems.clear();
  for (const TItem& item : items) {
    if (item.DataSet && item.DataSet->FDatabase == this) item.DataSet->FDatabase = nullptr;
    RemoveFreeNotification(*item.Component);
  }
}

bool TsfsDatabase::RegisterItem(TComponent& Item) {
  for (const TItem& item : FItems)
    if (item.Component == &Item) return false;
  // The kind is found once, here. A component that is neither kind is listed but ignored by
  // LoadAll and SaveAll, and registering directly does not set a dataset's Database link.
  FItems.push_back(
      {&Item, dynamic_cast<TsfsDataSet*>(&Item), dynamic_cast<TsfsNamedMemoryStream*>(&Item)});
  FreeNotification(Item);
  return true;
}

bool TsfsDatabase::UnregisterItem(TComponent& Item) {
  auto found = std::find_if(FItems.begin(), FItems.end(),
                            [&](const TItem& item) { return item.Component == &Item; });
  if (found == FItems.end()) return false;
  FItems.erase(found);
  RemoveFreeNotification(Item);
  return true;
}

TComponent* TsfsDatabase::Items(int32_t Index) const {
  if (Index < 0 || Index >= ItemCount())
    throw Exception("List index out of bounds (" + IntToStr(Index) + ")");
  return FItems[static_cast<size_t>(Index)].Component;
}

void TsfsDatabase::Notification(TComponent& AComponent, TOperation Operation) {
  TsfsCustomDatabase::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  auto found = std::find_if(FItems.begin(), FItems.end(),
                            [&](const TItem& item) { return item.Component == &AComponent; });
  if (found == FItems.end()) return;
  // A dataset that is only leaving its owner is still whole: its link is
  // cleared. One being destroyed is not touched.
  if (!AComponent.Destroying() && found->DataSet && found->DataSet->FDatabase == this)
    found->DataSet->FDatabase = nullptr;
  FItems.erase(found);
}

int32_t TsfsDatabase::LoadAll() {
  Tv9FileSystem& fs = OpenFileSystem("TsfsDatabase.LoadAll");
  // LoadAll works in the container's current folder and does not change to DataPath; a profile
  // that cannot be read raises before any item is loaded.
  if (fs.FileExists(ProfileFileName)) Ini().SetText(ReadProfileFile(fs, "TsfsDatabase.LoadAll"));
  // A copy: loading may destroy items (a dataset's own code runs).
  const std::vector<TItem> items = FItems;
  for (const TItem& item : items) {
    auto still = [&] {
      return std::any_of(FItems.begin(), FItems.end(),
                         [&](const TItem& i) { return i.Component == item.Component; });
    };
    // An item removed while an earlier item was loading is skipped; its entry in the copy may
    // point at a freed component, so it is only compared by address.
    if (!still()) continue;
    if (item.DataSet) {
      const AnsiString name = item.DataSet->ResolveStorageName();
      if (name.empty() || !fs.FileExists(name)) continue;
      try {
        Tv9Stream stream(&fs, name, ModeReadOnly);
        item.DataSet->EmptyTable();
        item.DataSet->LoadFromStream(stream);
        if (!item.DataSet->Active()) item.DataSet->Open();
      } catch (const std::exception&) {
        // A dataset that cannot be loaded stays as it is.
      }
    } else if (item.Stream) {
      const AnsiString& name = item.Stream->Name();
      if (name.empty() || !fs.FileExists(name)) continue;
      // Unlike a dataset's, a stream's load errors propagate and end LoadAll.
      Tv9Stream stream(&fs, name, ModeReadOnly);
      item.Stream->Clear();
      // Copied as it arrives (the stored size is not trusted up front), in
      // whole blocks.
      item.Stream->CopyFrom(stream, 0, ReadPieceSize(stream));
      item.Stream->SetPosition(0);
      item.Stream->Loaded = true;
    }
  }
  return static_cast<int32_t>(items.size());
}

bool TsfsDatabase::LoadDataSet(const AnsiString& Name, TsfsDataSet* DataSet) {
  Tv9FileSystem& fs = OpenFileSystem("TsfsDatabase.LoadDataSet");
  // The folder changes even when DataSet is null or the file is missing.
  fs.ChangeDir(DataPath());
  if (!DataSet || !fs.FileExists(Name)) return false;
  try {
    Tv9Stream stream(&fs, Name, ModeReadOnly);
    DataSet->EmptyTable();
    DataSet->LoadFromStream(stream);
    DataSet->Open();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

int32_t TsfsDatabase::SaveAll(bool Force) {
  Tv9FileSystem& fs = OpenFileSystem("TsfsDatabase.SaveAll");
  // The flag is cleared only after the file is written, so a raise leaves it set for the next
  // save.
  if (Ini().Modified) {
    const AnsiString text = GetProfileText();
    TMemoryStream memory;
    memory.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    WriteWholeFile(fs, ProfileFileName, memory);
    Ini().Modified = false;
  }
  const std::vector<TItem> items = FItems;
  for (const TItem& item : items) {
    if (std::none_of(FItems.begin(), FItems.end(),
                     [&](const TItem& i) { return i.Component == item.Component; }))
      continue;
    if (item.DataSet) {
      // With Force, unmodified datasets are saved too but keep their flags; HasSaveOptions is not
      // consulted here, unlike in SaveDataSet.
      if (!Force && !item.DataSet->Modified()) continue;
      const AnsiString name = item.DataSet->ResolveStorageName();
      if (name.empty() || !item.DataSet->Active()) continue;
      // Serialized first because WriteWholeFile creates or replaces the file, so a SaveToStream
      // that raises leaves the stored file untouched.
      TMemoryStream memory;
      item.DataSet->SaveToStream(memory);
      WriteWholeFile(fs, name, memory);
      // Only once the file holds the data.
      if (!Force) item.DataSet->ClearModified();
    } else if (item.Stream) {
      if (!item.Stream->Loaded || !(Force || item.Stream->Modified)) continue;
      if (item.Stream->Name().empty()) continue;
      WriteWholeFile(fs, item.Stream->Name(), *item.Stream);
      if (!Force) item.Stream->Modified = false;
    }
  }
  // Returns the number of items registered at the start, not the number written; a write that
  // raises ends the loop and propagates.
  return static_cast<int32_t>(items.size());
}

bool TsfsDatabase::SaveDataSet(const AnsiString& Name, TsfsDataSet* DataSet) {
  // Inactive datasets and those without save options are refused before the container is looked
  // up, so a closed database does not raise in that case.
  if (!DataSet || !DataSet->Active() || !DataSet->HasSaveOptions()) return false;
  Tv9FileSystem& fs = OpenFileSystem("TsfsDatabase.SaveDataSet");
  fs.ChangeDir(DataPath());
  TMemoryStream memory;
  DataSet->SaveToStream(memory);
  WriteWholeFile(fs, Name, memory);
  DataSet->ClearModified();
  return true;
}

// --- TsfsDBMemIni ---

TsfsDBMemIni::TsfsDBMemIni(const AnsiString& FileName, const AnsiString& DataPath,
                           const AnsiString& Token)
    : TsfsMemIni(ReadProfileText(FileName, DataPath, Token)) {}

AnsiString TsfsDBMemIni::ReadProfileText(const AnsiString& FileName, const AnsiString& DataPath,
                                         const AnsiString& Token) {
  // A local database whose destructor frees the container it opened; since DataBaseName still
  // equals FileName, the file is not deleted.
  TsfsDatabase database;
  database.SetDataPath(DataPath);
  database.SetToken(Token);
  database.OpenDatabaseReadOnly(FileName);
  database.LoadProfile();
  return database.GetProfileText();
}

// --- OpenContainer ---

std::unique_ptr<Tv9FileSystem> OpenContainer(uint16_t Mode, const AnsiString& FileName,
                                             const AnsiString& Token) {
  if (Mode == ModeCreate) return Tv9FileSystem::Create(FileName, ModeCreate, Token);
  if (IsFileEncrypted(FileName)) {
    if (!Token.empty()) return Tv9FileSystem::Create(FileName, Mode, Token);
    return Tv9FileSystem::CreateBuiltIn(FileName, Mode);
  }
  std::unique_ptr<Tv9FileSystem> fs = Tv9FileSystem::Create(FileName, Mode);
  if (!Token.empty()) fs->ChangePassword(Token);
  return fs;
}

}  // namespace zk
