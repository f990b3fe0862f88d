// The PPM coder's output pinned byte for byte. Every row names an input made
// here from a fixed seed, an order and a model memory size, with the length
// and a 64-bit digest of the coded bytes and the number of model restarts as
// the coder produced them before it was tuned for speed; each row is decoded
// back too. A second table pins what the decoder does with damaged coded data:
// the error it raises and every byte of the output buffer by then.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "container/compress/PPMCoder.h"
#include "tests/compress/PPMTestInputs.h"

namespace zk {
namespace {

using testing::Bytes;
using testing::Grow;
using testing::InTurn;
using testing::NextState;
using testing::TCodedCase;

// --- Inputs --------------------------------------------------------------------------

uint32_t Step(uint32_t& x) {
  // Advances the shared generator state and returns its top 24 bits, dropping the low 8, which
  // vary least in this generator. For example, a state of 0 becomes 12345 and the draw is 12345 >>
  // 8 = 48.
  x = NextState(x);
  return x >> 8;
}

// Each piece is one word from the table, then a number from 0 to 99999 in about one piece in five,
// then a space. The table mixes plain words, line breaks, a section header, fragments of numbers
// and two non-ASCII byte pairs, so the text has both repeated context and rare bytes.
Bytes Words(size_t n, uint32_t seed) {
  static const char* const words[] = {"price",
                                      "of",
                                      "steel",
                                      "and",
                                      "concrete",
                                      "per",
                                      "unit",
                                      "\r\n",
                                      "[SECTION]\r\n",
                                      "Item=",
                                      "0.",
                                      "125",
                                      "2016",
                                      "total",
                                      "labour",
                                      "the",
                                      "a",
                                      "\xB9\xA4\xB3\xCC",
                                      "cost",
                                      "rate",
                                      "\t",
                                      "=",
                                      "\xBC\xC6\xBC\xDB"};
  return Grow(n, seed, [](Bytes& out, uint32_t& x) {
    // The first draw picks the word; std::size keeps the modulo in step with the table, so a word
    // can be added without touching this line.
    const std::string w = words[Step(x) % std::size(words)];
    out.insert(out.end(), w.begin(), w.end());
    // A second draw decides whether a number follows. When one does, a third draw gives its value,
    // so a piece takes two or three draws.
    if (Step(x) % 5 == 0) {
      const std::string number = std::to_string(Step(x) % 100000);
      out.insert(out.end(), number.begin(), number.end());
    }
    out.push_back(' ');
  });
}

// Each byte is the low 8 bits of one draw, which are bits 8 to 15 of the generator state, so every
// output byte costs exactly one step.
Bytes Noise(size_t n, uint32_t seed) {
  Bytes out(n);
  uint32_t x = seed;
  for (auto& b : out) b = static_cast<uint8_t>(Step(x));
  return out;
}

// Runs of a few values, with short noise between some of them.
Bytes Runs(size_t n, uint32_t seed) {
  return Grow(n, seed, [](Bytes& out, uint32_t& x) {
    // Two draws give the run's length, from 1 to 400, and its byte, one of 0, 85, 170 or 255. This
    // leaves only four symbols in the long stretches.
    out.insert(out.end(), Step(x) % 400 + 1, static_cast<uint8_t>((Step(x) % 4) * 85));
    // About one run in three is followed by 0 to 11 noise bytes, one draw each. These break the
    // runs so the model also meets bytes it has not yet seen.
    if (Step(x) % 3 == 0) {
      for (uint32_t i = Step(x) % 12; i > 0; --i) out.push_back(static_cast<uint8_t>(Step(x)));
    }
  });
}

// Every byte value once, shuffled, again and again: nearly every symbol
// escapes and is found in a shorter context, so the mask stamp wraps.
Bytes Permutations(size_t n, uint32_t seed) {
  return Grow(n, seed, [](Bytes& out, uint32_t& x) {
    // Each piece is exactly 256 bytes, every byte value once.
    uint8_t p[256];
    for (int i = 0; i < 256; ++i) p[i] = static_cast<uint8_t>(i);
    // A Fisher–Yates shuffle: position i swaps with a drawn position from 0 to i. This gives 255
    // draws for each piece.
    for (int i = 255; i > 0; --i) std::swap(p[i], p[Step(x) % static_cast<uint32_t>(i + 1)]);
    out.insert(out.end(), p, p + 256);
  });
}

// One frequent symbol after the same context with rare others: rescaling
// drops entries whose frequency halves to 0.
Bytes Skewed(size_t n, uint32_t seed) {
  // Each piece is two bytes, 'x' and then usually 'a'. In about one piece in 40, a second draw
  // gives a random byte in place of 'a'.
  return Grow(n, seed, [](Bytes& out, uint32_t& x) {
    out.push_back('x');
    out.push_back(Step(x) % 40 == 0 ? static_cast<uint8_t>(Step(x)) : 'a');
  });
}

// Fixed-size binary records: counters, small numbers and flags, little-endian.
Bytes Records(size_t n, uint32_t seed) {
  // k is the lambda's own state: Grow calls the same object again and again, so the counter keeps
  // rising from record to record rather than restarting with each piece.
  return Grow(n, seed, [k = 0u](Bytes& out, uint32_t& x) mutable {
    // Four 32-bit fields: the record number, a draw from 0 to 999, a fixed base plus one of 64
    // steps of 0x10000, and a flag that is all ones in about one record in seven and zero
    // otherwise.
    const uint32_t fields[4] = {k++, Step(x) % 1000, 0x3F800000u + (Step(x) % 64) * 0x10000u,
                                Step(x) % 7 == 0 ? 0xFFFFFFFFu : 0u};
    for (uint32_t f : fields) {
      // Byte i of each field is f >> (8 * i), so the low byte comes first. Record 1's counter is
      // stored as 01 00 00 00, and each record takes 16 bytes.
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(f >> (8 * i)));
    }
  });
}

// A stretch of text repeated with a few changed bytes: long matches keep the
// model at its top order.
Bytes Repeats(size_t n, uint32_t seed) {
  // The chunk is made once from the same seed, so every piece starts from the same 9000 bytes.
  const Bytes chunk = Words(9000, seed);
  return Grow(n, seed, [&chunk](Bytes& out, uint32_t& x) {
    // Captured before the insert, at is the start of the copy just added, so the changes below
    // land only in that copy.
    const size_t at = out.size();
    out.insert(out.end(), chunk.begin(), chunk.end());
    // Six random positions in the new copy are overwritten with drawn bytes. A position may come
    // up twice, and a drawn byte may equal the old one, so a copy differs from the chunk in at
    // most six bytes.
    for (int i = 0; i < 6; ++i) out[at + Step(x) % chunk.size()] = static_cast<uint8_t>(Step(x));
  });
}

// All byte values in ascending order, over and over.
Bytes Cycle(size_t n, uint32_t) {
  Bytes out(n);
  // Byte i is i mod 256, so the same 256-byte ascending cycle repeats with no randomness; the seed
  // is ignored.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i);
  return out;
}

Bytes Zeros(size_t n, uint32_t) {
  // The seed is ignored; every row with this maker sees the same bytes for a given size.
  return Bytes(n, 0);
}

// Text, noise and runs in turn.
Bytes Mix(size_t n, uint32_t seed) {
  // Each round adds 6000 + 1500 + 2000 = 9500 bytes. For the 200000-byte row with seed 11, round 0
  // uses seeds 11, 1011 and 2011, round 1 uses 12, 1012 and 2012, and the 22nd round is cut at
  // 200000.
  return InTurn(n, seed, {{Words, 6000}, {Noise, 1500}, {Runs, 2000}});
}

uint64_t Digest(const Bytes& data) {
  uint64_t h = 0xCBF29CE484222325u;  // FNV-1a
  // With no bytes, the loop never runs and the result is the starting value. That value is
  // therefore the digest of an empty output buffer, pinned below for an output size of 0.
  for (uint8_t b : data) h = (h ^ b) * 0x100000001B3u;
  return h;
}

// --- Coded bytes ---------------------------------------------------------------------

const TCodedCase CodedCases[] = {
    {"empty", Zeros, 0, 0, 1, 1, 5, 0xA75F95DFA94B3D07u, 0},
    {"empty", Zeros, 0, 0, 3, 1, 5, 0x580217DCF7920080u, 0},
    {"empty", Zeros, 0, 0, 16, 1, 5, 0x580217DCF7920080u, 0},
    {"one byte", Words, 1, 3, 1, 1, 5, 0x012E0E615704D94Bu, 0},
    {"one byte", Words, 1, 3, 5, 1, 6, 0x85750AC0389500ACu, 0},
    {"two zeros", Zeros, 2, 0, 2, 1, 5, 0x049601BA64B01EC8u, 0},
    {"zeros", Zeros, 5000, 0, 1, 1, 9, 0x5491630271B2A16Du, 0},
    {"zeros", Zeros, 5000, 0, 4, 1, 7, 0x2D13F543BA4BF48Bu, 0},
    {"zeros", Zeros, 5000, 0, 16, 1, 7, 0x2D13F543BA4BF48Bu, 0},
    {"cycle", Cycle, 3000, 0, 1, 1, 352, 0xA2A0715EFE35F263u, 0},
    {"cycle", Cycle, 3000, 0, 2, 1, 330, 0x4D58CB764A63FAF5u, 0},
    {"cycle", Cycle, 3000, 0, 6, 1, 330, 0x4E019CFD08035A3Bu, 0},
    {"words", Words, 100000, 1, 1, 10, 30124, 0xEFFB387A3F1310A1u, 0},
    {"words", Words, 100000, 1, 2, 10, 21491, 0xF5AB4E0F5AB324EAu, 0},
    {"words", Words, 100000, 1, 3, 10, 20700, 0x5C95C87E0B3F421Bu, 0},
    {"words", Words, 100000, 1, 4, 10, 20849, 0x5130D12C4809777Fu, 0},
    {"words", Words, 100000, 1, 5, 10, 20940, 0xEF0C2B4204960B2Bu, 0},
    {"words", Words, 100000, 1, 6, 10, 21027, 0xEAB2D4B0C244DDEDu, 0},
    {"words", Words, 100000, 1, 8, 10, 21200, 0x8E9325A540984853u, 0},
    {"words", Words, 100000, 1, 11, 10, 21311, 0xDE2B66EE2C31DD31u, 0},
    {"words", Words, 100000, 1, 13, 10, 21336, 0x19740758A04BBC91u, 0},
    {"words", Words, 100000, 1, 16, 10, 21357, 0xE15AAF487CCE2BEDu, 0},
    {"words", Words, 300000, 2, 3, 10, 60820, 0xC39C97795E609223u, 0},
    {"words", Words, 300000, 2, 5, 25, 61443, 0xA144E236A085B27Eu, 0},
    {"words", Words, 300000, 2, 13, 50, 63011, 0x72EC5CF3B8BF3BF7u, 0},
    {"noise", Noise, 60000, 5, 1, 4, 60943, 0x7F94F9C44537F98Bu, 0},
    {"noise", Noise, 60000, 5, 3, 4, 61161, 0x23CD2E16CDB6AB00u, 0},
    {"noise", Noise, 60000, 5, 8, 4, 61161, 0x23CD2E16CDB6AB00u, 0},
    {"runs", Runs, 200000, 6, 2, 4, 3616, 0xDD652CF083443596u, 0},
    {"runs", Runs, 200000, 6, 5, 4, 3741, 0xA2ECC4AEEF636FBBu, 0},
    {"runs", Runs, 200000, 6, 13, 4, 4042, 0x5A9361710707EDC6u, 0},
    {"permutations", Permutations, 12000, 7, 1, 4, 12312, 0x616DD2AFAFC937F6u, 0},
    {"permutations", Permutations, 12000, 7, 3, 4, 12319, 0xD7A926EA944FD22Cu, 0},
    {"permutations", Permutations, 12000, 7, 5, 4, 12319, 0xD7A926EA944FD22Cu, 0},
    {"skewed", Skewed, 40000, 8, 1, 4, 1093, 0x7EA7734F891DDB0Fu, 0},
    {"skewed", Skewed, 40000, 8, 2, 4, 1108, 0x040C499B06A451BFu, 0},
    {"skewed", Skewed, 40000, 8, 4, 4, 1145, 0xEE3EE2EDE7FFDC68u, 0},
    {"records", Records, 150000, 9, 3, 10, 46541, 0x4FEA51B02D80A040u, 0},
    {"records", Records, 150000, 9, 6, 10, 38768, 0xE6BE9CF83C57BABAu, 0},
    {"records", Records, 150000, 9, 12, 10, 39447, 0xE9D2400DEDD8B50Cu, 0},
    {"repeats", Repeats, 200000, 10, 5, 10, 19528, 0xDED9156AC5B6EE47u, 0},
    {"repeats", Repeats, 200000, 10, 13, 10, 5182, 0x25C3BD7367EBB430u, 0},
    {"repeats", Repeats, 200000, 10, 16, 10, 3752, 0x0DCB0104F4C451ABu, 0},
    {"mix", Mix, 200000, 11, 4, 10, 54534, 0x6A2E82E092B0E264u, 0},
    {"mix", Mix, 200000, 11, 9, 10, 55296, 0x2AC35C8F1145B7CFu, 0},
    {"noise", Noise, 120000, 12, 3, 1, 122522, 0x71925D9B6F82D5C6u, 3},
    {"noise", Noise, 200000, 13, 13, 2, 204089, 0x8E88927754384C1Bu, 4},
    {"permutations", Permutations, 100000, 16, 2, 1, 102146, 0xD67847BC9BD975C0u, 4},
    {"records", Records, 400000, 17, 2, 1, 134648, 0x89640D278535D408u, 1},
    {"mix", Mix, 600000, 15, 3, 1, 161722, 0xE81E2432E4FE0771u, 2},
};

// Each table row gives the name, maker, input size, seed, order, model memory in MiB, coded
// length, coded digest and expected restarts. Only the last rows, with 1 or 2 MiB and large noise,
// permutation, record or mixed inputs, expect restarts, and the decoder must restart just as
// often.
TEST(PPMPinnedBytes, EncoderAndDecoderKeepTheirBytes) {
  for (const TCodedCase& c : CodedCases) testing::ExpectCodedCase(c, Digest);
}

// --- Damaged coded data --------------------------------------------------------------

enum class TDamage { Noise, FlipByte, Truncate, ShortOutput };

// One damaged-decode case. The same 6000-byte text is coded at the row's order and memory, then
// damaged in the way the row names, and the decoder's error, byte count and whole output buffer
// are pinned.
struct TDamagedCase {
  TDamage Damage;
  uint32_t Arg;  // noise: its size; flip: the byte; truncate: bytes kept; short: output size
  int Order;
  int MemoryMB;
  const char* Error;  // "" when the decoder ends at an end-of-data mark
  size_t Produced;    // when it does
  // The digest covers the whole output buffer, including bytes the decoder never wrote, which keep
  // their 0xA5 fill.
  uint64_t OutDigest;
};

// Error rows expect 0 produced because the count is only set when Decode returns. Rows with an
// empty error are rows where the damaged data happened to decode to an end mark, and Produced
// gives how far it got.
const TDamagedCase DamagedCases[] = {
    {TDamage::Noise, 8, 1, 1, "TPPMModel - coded data ends early", 0, 0xD7381F00CBB97541u},
    {TDamage::Noise, 3000, 1, 1, "", 2401, 0xFD811CA57FE0416Eu},
    {TDamage::Noise, 100, 2, 1, "TPPMModel - coded data ends early", 0, 0xB756FE9B35BE2E73u},
    {TDamage::Noise, 3000, 2, 1, "", 249, 0x32C3C40B9083A4D3u},
    {TDamage::Noise, 3000, 3, 2, "", 351, 0x04BA1A8C69359263u},
    {TDamage::Noise, 3000, 5, 1, "", 864, 0xD7C3398E4BE6C5B1u},
    {TDamage::Noise, 3000, 8, 3, "", 291, 0xDAB790A1CB52F60Fu},
    {TDamage::Noise, 100, 13, 1, "TPPMModel - coded data ends early", 0, 0x9F55CC2E8DAEE0DEu},
    {TDamage::Noise, 3000, 13, 1, "", 3962, 0xA59C801605304A51u},
    {TDamage::Noise, 8, 16, 4, "TPPMModel - coded data ends early", 0, 0x61A9B98E6D967BEDu},
    {TDamage::Noise, 3000, 16, 4, "", 2131, 0x46B6B60A5027BE8Au},
    {TDamage::FlipByte, 0, 3, 4, "", 372, 0x3DE5821AF39F82A0u},
    {TDamage::FlipByte, 3, 3, 4, "", 283, 0x60DB9886CC8D6963u},
    {TDamage::FlipByte, 10, 3, 4, "TPPMModel - coded data ends early", 0, 0x5427932ABCB2C4EDu},
    {TDamage::FlipByte, 1000, 3, 4, "", 4049, 0x7949A0B19B6CA573u},
    {TDamage::FlipByte, 1500, 3, 4, "", 1010, 0xE3ABD742C56DDB03u},
    {TDamage::FlipByte, 0, 5, 4, "", 633, 0xF116C7ECB71B7B48u},
    {TDamage::FlipByte, 3, 5, 4, "", 1341, 0x13F25AD3CC3A35F2u},
    {TDamage::FlipByte, 10, 5, 4, "", 533, 0xBC740409FCA4C417u},
    {TDamage::FlipByte, 1000, 5, 4, "", 3970, 0xC4A49048BD66DFF6u},
    {TDamage::FlipByte, 1500, 5, 4, "", 477, 0x0D5AB8EEC8C9AB55u},
    {TDamage::FlipByte, 0, 13, 4, "", 2445, 0x58A321B185C9DDC9u},
    {TDamage::FlipByte, 3, 13, 4, "", 927, 0x31DD1001DFCF35A5u},
    {TDamage::FlipByte, 10, 13, 4, "", 2582, 0x230E5C1AD0A3977Du},
    {TDamage::FlipByte, 1000, 13, 4, "TPPMModel - coded data ends early", 0, 0x98CCBDDB448143B5u},
    {TDamage::FlipByte, 1500, 13, 4, "TPPMModel - decoded data longer than expected", 0,
     0xF5233A618D79D6BAu},
    {TDamage::Truncate, 0, 3, 4, "TPPMModel - coded data ends early", 0, 0x0E83B28A6AF30F55u},
    {TDamage::Truncate, 4, 3, 4, "TPPMModel - coded data ends early", 0, 0xC850D779A70D2500u},
    {TDamage::Truncate, 5, 3, 4, "TPPMModel - coded data ends early", 0, 0xC850D779A70D2500u},
    {TDamage::Truncate, 700, 3, 4, "TPPMModel - coded data ends early", 0, 0xA6C617BD7723BDC8u},
    {TDamage::Truncate, 50, 5, 4, "TPPMModel - coded data ends early", 0, 0x9F92A57B5F57A445u},
    {TDamage::Truncate, 1400, 5, 4, "TPPMModel - coded data ends early", 0, 0x49F25FECFCFB2224u},
    {TDamage::ShortOutput, 0, 1, 4, "TPPMModel - decoded data longer than expected", 0,
     0xCBF29CE484222325u},
    {TDamage::ShortOutput, 1, 5, 4, "TPPMModel - decoded data longer than expected", 0,
     0xAF63AD4C86019CAFu},
    {TDamage::ShortOutput, 5999, 5, 4, "TPPMModel - decoded data longer than expected", 0,
     0x23D7A9CD3637C8A6u},
    {TDamage::ShortOutput, 100, 13, 4, "TPPMModel - decoded data longer than expected", 0,
     0x4FF63038C692854Fu},
};

// Every case shares one input, so the coded bytes before damage depend only on the order and
// memory of the row.
TEST(PPMPinnedBytes, DecoderKeepsItsWayWithDamagedData) {
  // The seed 77 is in no coded-output row, so this text is separate from the pinned inputs above.
  const Bytes text = Words(6000, 77);
  for (const TDamagedCase& c : DamagedCases) {
    // The damage kind is printed as its enum number: 0 noise, 1 flip, 2 truncate, 3 short output.
    SCOPED_TRACE("damage " + std::to_string(static_cast<int>(c.Damage)) + " arg " +
                 std::to_string(c.Arg) + " order " + std::to_string(c.Order) + " memory " +
                 std::to_string(c.MemoryMB));
    // Noise rows never run the encoder; for them the coded data is random bytes.
    Bytes coded;
    size_t outSize = text.size();
    // The noise seed is its size plus the order, so two rows of equal size and different order get
    // different bytes; 3000 bytes at order 13 come from seed 3013.
    if (c.Damage == TDamage::Noise) {
      coded = Noise(c.Arg, c.Arg + static_cast<uint32_t>(c.Order));
    } else {
      // The encoder and the decoder below are given the same order and memory, as a decoder must
      // be to rebuild the encoder's model.
      TPPMModel encoder(c.Order, c.MemoryMB);
      coded.resize(encoder.Encode(text.data(), text.size(), coded, 0));
      // Arg is taken modulo the coded length, so a large Arg still lands inside the data.
      if (c.Damage == TDamage::FlipByte) coded[c.Arg % coded.size()] ^= 0x5A;
      if (c.Damage == TDamage::Truncate) coded.resize(c.Arg);
      // The coded bytes stay intact, but the output buffer holds only Arg bytes, fewer than the
      // 6000 the stream decodes to; each such row expects the too-long error.
      if (c.Damage == TDamage::ShortOutput) outSize = c.Arg;
    }
    // The 0xA5 fill marks untouched bytes, so the digest shows both what was written and where
    // writing stopped.
    Bytes out(outSize, 0xA5);
    // A fresh model for each case, so nothing learned from one case carries into the next.
    TPPMModel decoder(c.Order, c.MemoryMB);
    std::string error;
    // This stays 0 when Decode throws, which is why every error row pins 0.
    size_t produced = 0;
    try {
      produced = decoder.Decode(coded.data(), coded.size(), out);
    } catch (const EPPMError& e) {
      error = e.Message;
    }
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(produced, c.Produced);
    // With an output size of 0, the buffer is empty and its digest is the FNV start value.
    EXPECT_EQ(Digest(out), c.OutDigest);
  }
}

}  // namespace
}  // namespace zk
