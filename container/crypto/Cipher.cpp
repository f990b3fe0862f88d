/*
 * Implements the cipher base class's key setup, wiping and chaining mode 0, and the Rijndael
 * cipher built on it. A derived Init calls BeginInit (which clears the flags, wipes the state and
 * cuts the key size), builds its key schedule, then calls FinishInit to fix the initial vector and
 * copy it into the feedback register. EncryptBuffer and DecryptBuffer send whole blocks through
 * the virtual EncryptBlocks and DecryptBlocks, which TCipher_Rijndael routes to the rijndael chain
 * functions, and they handle a trailing partial block themselves. Inside a protection chain,
 * BeginProcess and EndProcess reset or scramble the feedback register around each run.
 */
#include "container/crypto/Cipher.h"

#include <algorithm>
#include <cstring>

#include "container/crypto/CheckValue.h"
#include "container/crypto/Rijndael.h"
#include "platform/rtl/SecureMemory.h"

namespace zk {

std::atomic<bool> CheckKeySize{false};

namespace {

// Works byte by byte, so dest may be the same buffer as a or b; the in-place work and the feedback
// updates rely on that.
inline void XorInto(uint8_t* dest, const uint8_t* a, const uint8_t* b, int32_t size) {
  for (int32_t i = 0; i < size; ++i) dest[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

}  // namespace

// ---- TCipher ----------------------------------------------------------------

TCipher::TCipher(const TCipherContext& Context, std::shared_ptr<TProtection> Protection)
    : TProtection(std::move(Protection)),
      FContext(Context),
      FHashClass(&THash_RipeMD256::Create),
      FScratch(MakeBuffer(static_cast<uint32_t>(Context.BlockSize))),
      FInitVector(MakeBuffer(static_cast<uint32_t>(Context.BlockSize))),
      FFeedback(MakeBuffer(static_cast<uint32_t>(Context.BlockSize))),
      FKeySchedule(MakeBuffer(Context.KeyScheduleSize)) {
  // During construction this runs TCipher::Wipe, so a new cipher starts not initialized, with its
  // initial vector all 0xFF and its schedule all zero.
  Wipe();
}

TCipher::~TCipher() {
  Wipe();
}

void TCipher::SetStateFlag(uint32_t Bit, bool On) {
  if (On) {
    FFlags |= Bit;
  } else {
    FFlags &= ~Bit;
  }
}

// KeyScheduleSize is in bytes, so 480 bytes for Rijndael.
void TCipher::FillState(uint8_t BlockValue, uint8_t ScheduleValue) {
  const auto block = static_cast<size_t>(FContext.BlockSize);
  SecureFill(Bytes(FInitVector), block, BlockValue);
  SecureFill(Bytes(FFeedback), block, BlockValue);
  SecureFill(Bytes(FScratch), block, ScheduleValue);
  SecureFill(FKeySchedule.data(), FContext.KeyScheduleSize, ScheduleValue);
}

void TCipher::Wipe() {
  SetStateFlag(FlagKeyFromText | FlagInitialized, false);
  // Three passes overwrite the state; the last leaves the initial vector and feedback all 0xFF and
  // the scratch block and schedule all zero.
  FillState(0xAA, 0xAA);
  FillState(0x55, 0x55);
  FillState(0xFF, 0x00);
}

void TCipher::FinishInit(const void* InitVector) {
  const auto block = static_cast<size_t>(FContext.BlockSize);
  if (InitVector != nullptr) {
    std::memcpy(Bytes(FInitVector), InitVector, block);
  } else {
    // Every Init wipes the state just before this, so the block enciphered here is sixteen 0xFF
    // bytes: with no vector given, the same key always yields the same initial vector,
    // E_K(FF..FF).
    EncryptBlock(Bytes(FInitVector));
  }
  std::memcpy(Bytes(FFeedback), Bytes(FInitVector), block);
  SetStateFlag(FlagInitialized, true);
}

int32_t TCipher::BeginInit(int32_t KeySize) {
  SetStateFlag(FlagInitialized, false);
  Wipe();
  // With MaxKeySize 32: -5 becomes 0, 20 stays 20, and 40 becomes 32, or raises when CheckKeySize
  // is on; the throw comes after Wipe, so a rejected key leaves the cipher not initialized.
  if (KeySize < 0) KeySize = 0;
  if (KeySize > FContext.MaxKeySize) {
    if (CheckKeySize.load()) {
      throw ECipherException(errCipherKeySize,
                             AnsiString("Length from Encryptionkey is invalid.\r\nKeysize for ") +
                                 ClassName() + " must be to 0-" + IntToStr(FContext.MaxKeySize) +
                                 " bytes");
    }
    KeySize = FContext.MaxKeySize;
  }
  return KeySize;
}

void TCipher::CheckInitialized() const {
  if (!Initialized()) {
    throw ECipherException(
        errCipherNotInitialized,
        AnsiString(ClassName()) + " is not initialized call Init() or InitKey() before.");
  }
}

void TCipher::InitKey(const AnsiString& KeyText, const void* InitVector) {
  // The hash object is made on first use and kept for later InitKey calls.
  if (!FHash) FHash = FHashClass();
  FHash->Reset();
  FHash->Update(KeyText.data(), static_cast<int64_t>(KeyText.size()));
  FHash->Finish();
  const int32_t digestSize = FHash->DigestSize();
  // A RIPEMD-256 digest is 32 bytes; with Rijndael's maximum of 32 the whole digest becomes the
  // key, which gives 14 rounds.
  Init(FHash->Digest(), std::min(digestSize, FContext.MaxKeySize), InitVector);
  // The digest is the key: it does not stay readable in the hash object.
  EncryptBuffer(FHash->Digest(), FHash->Digest(), digestSize);
  // Enciphering the digest moved the feedback register, so the chain goes back to the initial
  // vector; without this the first data would not match a fresh cipher made from the same text.
  ResetChain();
  // Set only now because Init's Wipe clears this bit.
  SetStateFlag(FlagKeyFromText, true);
}

void TCipher::EncryptBuffer(const void* Source, void* Dest, int32_t Size) {
  CheckInitialized();
  if (Size <= 0) return;
  const int32_t block = FContext.BlockSize;
  const auto* in = static_cast<const uint8_t*>(Source);
  auto* out = static_cast<uint8_t*>(Dest);
  // Example: Size 40 with block 16 gives done 32, so two blocks go through EncryptBlocks and 8
  // bytes are left over.
  const int32_t done = Size - Size % block;
  if (done > 0) EncryptBlocks(in, out, done / block);
  if (done < Size) {
    uint8_t* feedback = Bytes(FFeedback);
    uint8_t* scratch = Bytes(FScratch);
    // A trailing partial block: XOR with E(F), then F = E(F) xor F.
    std::memcpy(scratch, feedback, static_cast<size_t>(block));
    EncryptBlock(scratch);
    XorInto(out + done, in + done, scratch, Size - done);
    XorInto(feedback, scratch, feedback, block);
  }
}

void TCipher::DecryptBuffer(const void* Source, void* Dest, int32_t Size) {
  CheckInitialized();
  if (Size <= 0) return;
  const int32_t block = FContext.BlockSize;
  auto* data = static_cast<uint8_t*>(Dest);
  // Decryption works in place on Dest, so Source is copied there first.
  if (Source != Dest) std::memmove(data, Source, static_cast<size_t>(Size));
  const int32_t done = Size - Size % block;
  if (done > 0) DecryptBlocks(data, done / block);
  if (done < Size) {
    uint8_t* feedback = Bytes(FFeedback);
    uint8_t* scratch = Bytes(FScratch);
    // The partial block uses the encryption direction here too.
    std::memcpy(scratch, feedback, static_cast<size_t>(block));
    EncryptBlock(scratch);
    XorInto(data + done, data + done, scratch, Size - done);
    // The register moves exactly as in EncryptBuffer and does not depend on the data bytes, so
    // both sides stay in step for the next call.
    XorInto(feedback, scratch, feedback, block);
  }
}

void TCipher::EncryptBlocks(const uint8_t* In, uint8_t* Out, int32_t Blocks) {
  const int32_t block = FContext.BlockSize;
  uint8_t* feedback = Bytes(FFeedback);
  uint8_t* scratch = Bytes(FScratch);
  for (int32_t i = 0; i < Blocks; ++i, In += block, Out += block) {
    // C = E(P xor F), then F = C xor F. The scratch block keeps the input
    // intact until the block is written, so In and Out may be one buffer.
    XorInto(scratch, In, feedback, block);
    EncryptBlock(scratch);
    std::memcpy(Out, scratch, static_cast<size_t>(block));
    // After n blocks F equals the initial vector XOR every ciphertext block so far; TPageCipher
    // reads its check values off that.
    XorInto(feedback, scratch, feedback, block);
  }
}

void TCipher::DecryptBlocks(uint8_t* Data, int32_t Blocks) {
  const int32_t block = FContext.BlockSize;
  uint8_t* feedback = Bytes(FFeedback);
  uint8_t* scratch = Bytes(FScratch);
  for (int32_t i = 0; i < Blocks; ++i, Data += block) {
    // N = C xor F; P = D(C) xor F; F = N.
    XorInto(scratch, Data, feedback, block);
    DecryptBlock(Data);
    XorInto(Data, Data, feedback, block);
    std::memcpy(feedback, scratch, static_cast<size_t>(block));
  }
}

void TCipher::ResetChain() {
  const auto block = static_cast<size_t>(FContext.BlockSize);
  // Only when the register has moved: the old register is first copied into the scratch block,
  // then F is set back to the initial vector.
  if (std::memcmp(Bytes(FFeedback), Bytes(FInitVector), block) != 0) {
    std::memcpy(Bytes(FScratch), Bytes(FFeedback), block);
    std::memcpy(Bytes(FFeedback), Bytes(FInitVector), block);
  }
}

void TCipher::ProcessAction(TProtectionAction Action) {
  // Digest runs leave the chain alone and a wipe fills the register with clock-seeded bytes; any
  // other action restarts the chain at the initial vector, so each encode or decode run is a chain
  // of its own.
  if (Action == paDigest) return;
  if (Action == paWipe) {
    MixSeedBuffer(ClockSeed(), Bytes(FFeedback), FContext.BlockSize);
  } else {
    ResetChain();
  }
}

void TCipher::BeginProcess(TProtectionAction Action) {
  CheckInitialized();
  // Raises before anything else when no key is set; the chain is reset before the base class
  // starts the run.
  ProcessAction(Action);
  TProtection::BeginProcess(Action);
}

void TCipher::EndProcess(TProtectionAction Action) {
  // The base class finishes first, and then the register is reset or scrambled.
  TProtection::EndProcess(Action);
  ProcessAction(Action);
}

void TCipher::ProcessChunk(void* Buffer, int32_t Size, TProtectionAction Action) {
  // On decode the cipher layer comes off before the base class sees the data; on encode the base
  // class goes first and the cipher is applied last, so the two directions mirror each other.
  if (Action == paDecode) {
    if (IsAllowed(Action)) DecryptBuffer(Buffer, Buffer, Size);
    TProtection::ProcessChunk(Buffer, Size, Action);
  } else {
    TProtection::ProcessChunk(Buffer, Size, Action);
    if (IsAllowed(Action)) EncryptBuffer(Buffer, Buffer, Size);
  }
}

// ---- TCipher_Rijndael -------------------------------------------------------

TCipher_Rijndael::TCipher_Rijndael(const AnsiString& KeyText,
                                   std::shared_ptr<TProtection> Protection)
    : TCipher(Context(), std::move(Protection)) {
  // An empty text skips InitKey, so the buffer methods raise errCipherNotInitialized.
  if (!KeyText.empty()) InitKey(KeyText, nullptr);
}

TCipher_Rijndael::~TCipher_Rijndael() = default;

void TCipher_Rijndael::Init(const void* Key, int32_t KeySize, const void* InitVector) {
  KeySize = BeginInit(KeySize);
  // Example: KeySize 32 gives 14 rounds, 20 gives 12, and 0 gives 10.
  FRounds = rijndael::RoundsForKeySize(KeySize);
  rijndael::ExpandKey(static_cast<const uint8_t*>(Key), KeySize, FRounds, ScheduleWords());
  // FinishInit may encipher through EncryptBlock, which needs FRounds and the schedule, so those
  // are set first.
  FinishInit(InitVector);
}

void TCipher_Rijndael::EncryptBlock(void* Block) {
  if (FRounds == 0) CheckInitialized();  // no key was ever set
  rijndael::EncryptBlock(ScheduleWords(), FRounds, static_cast<uint8_t*>(Block));
}

void TCipher_Rijndael::DecryptBlock(void* Block) {
  if (FRounds == 0) CheckInitialized();
  rijndael::DecryptBlock(ScheduleWords(), FRounds, static_cast<uint8_t*>(Block));
}

void TCipher_Rijndael::EncryptBlocks(const uint8_t* In, uint8_t* Out, int32_t Blocks) {
  // No CheckInitialized here because EncryptBuffer has already made that check; the chain advances
  // the same feedback register that the tail handling continues from.
  rijndael::EncryptChain(ScheduleWords(), FRounds, MutableFeedback(), In, Out,
                         static_cast<size_t>(Blocks));
}

void TCipher_Rijndael::DecryptBlocks(uint8_t* Data, int32_t Blocks) {
  rijndael::DecryptChain(ScheduleWords(), FRounds, MutableFeedback(), Data,
                         static_cast<size_t>(Blocks));
}

}  // namespace zk
