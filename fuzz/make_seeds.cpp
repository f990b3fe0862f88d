// zk_fuzz_seeds OUTDIR: writes the seed corpus of every fuzz target into
// OUTDIR/<target>/, made by the engine itself: containers of each kind (plain,
// encrypted, with the built-in password, compressed with each method, with a
// file of its own password, split into many parts), compressed buffers of each
// method, INI texts, registry files and command lines. Containers are made in
// OUTDIR/scratch and then laid out as FuzzInput.h describes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/api/BuiltInKeys.h"
#include "container/api/FileStream.h"
#include "container/api/SingleFileSystem.h"
#include "container/compress/SFSCompress.h"
#include "fuzz/FuzzInput.h"
#include "platform/rtl/Exception.h"

namespace {

namespace fs = std::filesystem;
using zk::AnsiString;

// Reads the whole host file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadHostFile(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the target's folder first, then writes the bytes in binary mode so they land unchanged;
// the stream state is checked only after the write, so both a failed open and a failed write
// raise.
void WriteSeed(const fs::path& Folder, const std::string& Name, const std::string& Bytes) {
  fs::create_directories(Folder);
  std::ofstream out(Folder / Name, std::ios::binary);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!out) throw zk::Exception("cannot write " + (Folder / Name).string());
}

// Some text that compresses, and a run of bytes that does not.
std::string SampleText(size_t Size) {
  std::string text;
  for (int line = 0; text.size() < Size; ++line)
    text +=
        "[FILEINFO]\r\nProductName=ZK2016\r\nLine" + std::to_string(line * 7919 % 1000) + "\r\n";
  text.resize(Size);
  return text;
}

// A fixed xorshift sequence (shifts 13, 17, 5) from a fixed start, so every run writes the same
// corpus; each byte is the low byte of the next state.
std::string NoiseBytes(size_t Size) {
  std::string bytes(Size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return bytes;
}

// One container to build: BuiltIn selects the built-in password (Password is then unused),
// PartSize -1 keeps one file while a positive size splits it into parts, and FilePassword adds a
// file protected by its own password.
struct TContainerKind {
  const char* Name;
  const char* Password;
  bool BuiltIn;
  uint8_t Compression;
  int32_t PageSize;
  int32_t ExtentPageCount;
  int64_t PartSize;
  bool FilePassword;
};

// Each stream is closed at the end of its own block before the next step. The empty file is made
// and then deleted, so every container also holds a deleted entry.
void FillContainer(zk::TSingleFileSystem& Fs, uint8_t Compression, bool FilePassword) {
  if (!Fs.ForceDirectories("GC\\sub")) throw zk::Exception("cannot make folders");
  {
    zk::TSFSFileStream out(&Fs, "GC\\PROFILE.INI", zk::ModeCreate, {}, {}, {}, Compression);
    const std::string text = "[FILEINFO]\r\nProductName=ZK2016\r\n\r\n";
    out.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  }
  {
    zk::TSFSFileStream out(&Fs, "GC\\sub\\data.bin", zk::ModeCreate, {}, {}, {}, Compression);
    const std::string text = SampleText(5000) + NoiseBytes(700);
    out.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  }
  { zk::TSFSFileStream out(&Fs, "empty.txt", zk::ModeCreate, {}, {}, {}, Compression); }
  // secret.txt is given its own password and question and answer, on top of any container
  // password.
  if (FilePassword) {
    zk::TSFSFileStream out(&Fs, "secret.txt", zk::ModeCreate, "fuzz", "q", "a", Compression);
    const std::string text = SampleText(900);
    out.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  }
  Fs.DeleteFile("empty.txt");
}

// The part files of the chain that starts at First, joined as FuzzInput.h lays them out.
std::string JoinParts(const fs::path& First) {
  // Parts are found by appending 1, 2, … to the full first path, and the search stops at the first
  // missing number.
  std::string joined = ReadHostFile(First);
  for (int n = 1; fs::exists(First.string() + std::to_string(n)); ++n) {
    joined += zk::fuzz::PartSeparator;
    joined += ReadHostFile(First.string() + std::to_string(n));
  }
  return joined;
}

// Removes the first file, then numbered parts until one is missing (fs::remove returns false), so
// any parts after a gap stay.
void RemoveChain(const fs::path& First) {
  fs::remove(First);
  for (int n = 1; fs::remove(First.string() + std::to_string(n)); ++n) {
  }
}

void MakeContainers(const fs::path& Out) {
  // Covers compression methods 0 to 9 and both page sizes. Built-in uses nullptr because its
  // password comes from GetCurrentBuiltInPassword. Only the two multipart kinds have a PartSize.
  const TContainerKind kinds[] = {
      {"plain", "", false, 0, 544, 4, -1, false},
      {"plain-4096", "", false, 0, 4096, 8, -1, false},
      {"encrypted", "fuzz", false, 0, 544, 4, -1, false},
      {"builtin", nullptr, true, 2, 4096, 8, -1, false},
      {"file-password", "", false, 2, 544, 4, -1, true},
      {"encrypted-file-password", "fuzz", false, 6, 544, 4, -1, true},
      {"multipart", "", false, 0, 544, 4, 2000, false},
      {"multipart-compressed", "", false, 3, 544, 4, 1500, false},
      {"m1", "", false, 1, 544, 4, -1, false},
      {"m2", "", false, 2, 544, 4, -1, false},
      {"m3", "", false, 3, 544, 4, -1, false},
      {"m4", "", false, 4, 544, 4, -1, false},
      {"m5", "", false, 5, 544, 4, -1, false},
      {"m6", "", false, 6, 544, 4, -1, false},
      {"m7", "", false, 7, 544, 4, -1, false},
      {"m8", "", false, 8, 544, 4, -1, false},
      {"m9", "", false, 9, 544, 4, -1, false},
  };
  const fs::path scratch = Out / "scratch";
  fs::create_directories(scratch);
  const fs::path first = scratch / std::string(zk::fuzz::PartFileName);
  for (const TContainerKind& kind : kinds) {
    // Clears the previous kind's chain first; otherwise leftover parts of an earlier multipart
    // container would be joined into this seed.
    RemoveChain(first);
    {
      // The file system is destroyed at the end of this block, before JoinParts reads its files
      // back.
      std::unique_ptr<zk::TSingleFileSystem> fs;
      if (kind.BuiltIn) {
        fs = zk::TSingleFileSystem::Create(first.string(), zk::ModeCreate,
                                           zk::GetCurrentBuiltInPassword(), {}, {},
                                           kind.Compression);
      } else {
        fs = zk::TSingleFileSystem::CreateEx(first.string(), zk::ModeCreate, false, kind.Password,
                                             "question", "answer", kind.Compression, kind.PageSize,
                                             kind.ExtentPageCount, kind.PartSize);
      }
      FillContainer(*fs, kind.Compression, kind.FilePassword);
    }
    const std::string joined = JoinParts(first);
    WriteSeed(Out / "fuzz_container", kind.Name, joined);
    // The part-chain target gets only the split containers and the plain one.
    if (kind.PartSize > 0 || std::string(kind.Name) == "plain")
      WriteSeed(Out / "fuzz_parts", kind.Name, joined);
    if (std::string(kind.Name) == "plain") {
      // The same container behind foreign bytes, as when a program is put in
      // front of a document.
      const std::string prefixed = "MZ" + NoiseBytes(510) + joined;
      WriteSeed(Out / "fuzz_container", std::string(kind.Name) + "-prefixed", prefixed);
      WriteSeed(Out / "fuzz_parts", std::string(kind.Name) + "-prefixed", prefixed);
    }
  }
  // fs::remove on the scratch folder removes it only when it is empty.
  RemoveChain(first);
  fs::remove(scratch);
}

void MakeCompressed(const fs::path& Out) {
  // The inputs are 3000, 600, 1 and 400 bytes long: compressible, incompressible, a single byte
  // and a mix.
  const std::string inputs[] = {SampleText(3000), NoiseBytes(600), std::string(1, 'x'),
                                SampleText(200) + NoiseBytes(200)};
  for (int method = 0; method <= 9; ++method) {
    for (size_t i = 0; i < std::size(inputs); ++i) {
      const std::string& in = inputs[i];
      std::vector<uint8_t> packed;
      int32_t packedSize = 0;
      std::string seed;
      // Seed layout: one method byte, then the uncompressed size as 3 little-endian bytes (3000
      // gives B8 0B 00), then the payload. Sizes must stay below 2^24.
      seed += static_cast<char>(method);
      seed += static_cast<char>(in.size() & 0xFF);
      seed += static_cast<char>((in.size() >> 8) & 0xFF);
      seed += static_cast<char>((in.size() >> 16) & 0xFF);
      // Method 0 stores the input as it is.
      if (method == 0) {
        seed += in;
      } else {
        if (!zk::CompressBuffer(in.data(), static_cast<int32_t>(in.size()), packed,
                                static_cast<uint8_t>(method), packedSize))
          throw zk::Exception("method " + std::to_string(method) + " does not compress");
        // Only packedSize bytes are taken, since the vector may hold more.
        seed.append(reinterpret_cast<const char*>(packed.data()), static_cast<size_t>(packedSize));
      }
      WriteSeed(Out / "fuzz_decompress", "m" + std::to_string(method) + "-" + std::to_string(i),
                seed);
    }
  }
}

void MakeTexts(const fs::path& Out) {
  // The seeds mix CRLF, LF and lone CR line ends, a repeated section, a key without '=', a
  // comment, an empty name, non-ASCII bytes, an empty section and an unclosed bracket. The NUL
  // byte is added as its own string because a literal would end there.
  const std::vector<std::string> ini = {
      "[FILEINFO]\r\nProductName=ZK2016\r\n\r\n",
      "[FILEINFO]\nProductName=ZK2016\nVersion=$1F\nCount=-12\nFlag=0x7FFFFFFF\n[Other]\nA=1\r\n"
      "B\r\n;comment\r\n=empty\r\n[FILEINFO]\rProductName=second\r",
      std::string("\xEF\xBB\xBF[\xBC\xC6\xBC\xDB]\r\n\xC3\xFB\xB3\xC6=\xD6\xB5\r\n[]\r\n=\r\n["
                  "unclosed\r\nk=v") +
          std::string(1, '\0') + "tail",
  };
  for (size_t i = 0; i < ini.size(); ++i)
    WriteSeed(Out / "fuzz_ini", "ini-" + std::to_string(i), ini[i]);

  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  // The seeds cover a default value, an escaped quote, a dword, a hex value continued onto the
  // next line, hex(2), a deleted key, another root key and a comment.
  const std::string reg[] = {
      header +
          "[HKEY_CLASSES_ROOT\\selector_ZK.Document\\ZK2016]\r\n@=\"C:\\\\ZK2016\\\\zk2016."
          "exe\"\r\n",
      header +
          "[HKEY_CLASSES_ROOT\\A]\r\n\"Name\"=\"va\\\"lue\"\r\n\"Num\"=dword:00000010\r\n"
          "\"Bin\"=hex:01,02,\\\r\n  03\r\n\"Exp\"=hex(2):25,00,41,00,00,00\r\n"
          "[-HKEY_CLASSES_ROOT\\B]\r\n[HKEY_LOCAL_MACHINE\\C]\r\n@=\"x\"\r\n; note\r\n",
  };
  for (size_t i = 0; i < std::size(reg); ++i)
    WriteSeed(Out / "fuzz_registry", "reg-" + std::to_string(i), reg[i]);
  // The same text as UTF-16LE with its byte-order mark.
  std::string wide = "\xFF\xFE";
  // Interleaving zero bytes gives valid UTF-16LE only because reg[0] is all ASCII.
  for (unsigned char c : reg[0]) {
    wide += static_cast<char>(c);
    wide += '\0';
  }
  WriteSeed(Out / "fuzz_registry", "reg-utf16", wide);

  // The command lines cover a quoted path with a blank, a quoted program with trailing blanks,
  // doubled quotes, non-ASCII bytes with an unclosed quote, and an unclosed program path.
  const std::string lines[] = {
      "ZKselector.exe \"C:\\Projects\\a b.zbj\"",
      "\"C:\\Program Files\\ZKselector\\ZKselector.exe\" C:\\doc.zbj  ",
      "  \"\"prog \"\"",
      "prog \"\xBC\xC6\xBC\xDB\\\xCE\xC4.zbj",
      "\"unclosed program path",
  };
  for (size_t i = 0; i < std::size(lines); ++i)
    WriteSeed(Out / "fuzz_command_line", "line-" + std::to_string(i), lines[i]);
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 on wrong usage and 1 when building a seed raises a std::exception.
  if (argc != 2) {
    std::fprintf(stderr, "usage: zk_fuzz_seeds OUTDIR\n");
    return 2;
  }
  try {
    const fs::path out = argv[1];
    MakeContainers(out);
    MakeCompressed(out);
    MakeTexts(out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zk_fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
