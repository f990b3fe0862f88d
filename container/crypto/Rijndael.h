// The Rijndael rounds under the page cipher, on a key schedule laid out as
// TCipher_Rijndael keeps it: 60 words of encryption round keys (round key 0
// first), then 60 words of the equivalent inverse cipher's round keys (round
// keys 1 .. rounds-1 passed through InvMixColumns). Two implementations give
// the same bytes: lookup tables (the reference, on every processor) and the
// processor's AES instructions, taken when the processor has them unless the
// tables are forced. Also the key expansion and chaining mode 0 over whole
// blocks. Nothing here allocates or keeps state besides the forcing switch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zk {

// Words of a whole schedule (480 bytes) and of one half (encryption or
// decryption round keys).
constexpr int RijndaelScheduleWords = 120;
constexpr int RijndaelHalfWords = 60;

// True when the processor has the AES instructions (checked once).
bool AesInstructionsAvailable();

// Process-wide switch: with On, every cipher runs the table rounds even where
// the processor has AES instructions. Tests and benchmarks use it to compare
// both paths; returns the previous setting.
bool ForceRijndaelTables(bool On);

// True when the rounds run on the AES instructions now.
bool AesInstructionsUsed();

// Process-wide switch: with On, the AES instructions keep to the 128-bit
// registers even where the processor has VAES (tests compare both paths);
// returns the previous setting.
bool ForceAesWithoutVaes(bool On);

namespace rijndael {

// Rounds for a key of KeySize bytes (already cut to 0..32): 10, 12 or 14.
int RoundsForKeySize(int32_t KeySize);

// Expands a key of KeySize bytes (0..32; shorter keys are zero-padded to the
// round count's key length) into both halves of Schedule.
void ExpandKey(const uint8_t* Key, int32_t KeySize, int Rounds, uint32_t* Schedule);

// One 16-byte block in place, with the schedule's encryption or decryption
// half.
void EncryptBlock(const uint32_t* Schedule, int Rounds, uint8_t* Block);
void DecryptBlock(const uint32_t* Schedule, int Rounds, uint8_t* Block);

// Chaining mode 0 over Blocks whole blocks, Feedback (16 bytes) carried on.
// Enciphering: C = E(P xor F), F = C xor F, from In to Out (In may be Out,
// no other overlap). Deciphering, in place: N = C xor F, P = D(C) xor F, F = N.
void EncryptChain(const uint32_t* Schedule, int Rounds, uint8_t* Feedback, const uint8_t* In,
                  uint8_t* Out, size_t Blocks);
void DecryptChain(const uint32_t* Schedule, int Rounds, uint8_t* Feedback, uint8_t* Data,
                  size_t Blocks);
// Count independent chains of Blocks blocks each, chain i from In[i] to
// Out[i] (the same buffer or apart from every other) with Feedback[i]
// carried on: the bytes of EncryptChain on each chain in turn. The AES
// instructions interleave the rounds of up to eight chains.
void EncryptChains(const uint32_t* Schedule, int Rounds, uint8_t (*Feedback)[16],
                   const uint8_t* const* In, uint8_t* const* Out, size_t Count, size_t Blocks);

// The same on the AES instructions; only to be called where
// AesInstructionsAvailable() is true.
namespace instructions {
bool Available();
void EncryptBlock(const uint32_t* Schedule, int Rounds, uint8_t* Block);
void DecryptBlock(const uint32_t* Schedule, int Rounds, uint8_t* Block);
void EncryptChain(const uint32_t* Schedule, int Rounds, uint8_t* Feedback, const uint8_t* In,
                  uint8_t* Out, size_t Blocks);
void DecryptChain(const uint32_t* Schedule, int Rounds, uint8_t* Feedback, uint8_t* Data,
                  size_t Blocks);
void EncryptChains(const uint32_t* Schedule, int Rounds, uint8_t (*Feedback)[16],
                   const uint8_t* const* In, uint8_t* const* Out, size_t Count, size_t Blocks);
}  // namespace instructions

}  // namespace rijndael
}  // namespace zk
