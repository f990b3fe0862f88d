// The PPM model that runs out of memory for a text placeholder or a new
// context: the coding fails in the encoder and in the decoder alike, so no
// block is ever written that only a restarting model could read. (Running
// out while adding a symbol to a context restarts the model: see
// PPMCoderTest.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/compress/PPMCoder.h"
#include "container/compress/SFSCompress.h"
#include "tests/compress/CompressTestData.h"

namespace zk {
namespace {

using testing::Bytes;
using testing::MixedText;

struct TCase {
  int Order;
  size_t Size;
};
// Text at a high order takes a placeholder for nearly every symbol: 1 MiB of
// model memory is used up long before the end.
const TCase Cases[] = {{13, 400000}, {5, 600000}};

TEST(PPMModelMemory, NoRoomForAContextFailsTheEncoding) {
  for (const TCase& c : Cases) {
    SCOPED_TRACE("order " + std::to_string(c.Order));
    const Bytes text = MixedText(c.Size);
    TPPMModel model(c.Order, 1);
    Bytes coded;
    EXPECT_THROW(model.Encode(text.data(), text.size(), coded, 0), EPPMError);

    // The caller of the compression sees the failure.
    Bytes framed(text.size() + text.size() / 20 + 50);
    EXPECT_EQ(PPMCompressBuf(text.data(), static_cast<int32_t>(text.size()), framed, c.Order, 1),
              0);
    // With room enough the same text is coded and comes back.
    const int32_t n =
        PPMCompressBuf(text.data(), static_cast<int32_t>(text.size()), framed, c.Order, 16);
    ASSERT_GT(n, 0);
    Bytes back(text.size());
    EXPECT_EQ(PPMDecompressBuf(framed.data(), n, back), static_cast<int32_t>(text.size()));
    EXPECT_TRUE(back == text);
  }
}

// The decoder runs the same model: coded bytes that a model without
// restarts reaches that point with fail there too, with the same error,
// instead of being read on by a restarted model.
TEST(PPMModelMemory, NoRoomForAContextFailsTheDecoding) {
  const TCase c = Cases[0];
  const Bytes text = MixedText(c.Size);
  TPPMModel encoder(c.Order, 1);
  Bytes recoded;
  std::string expected;
  try {
    encoder.Encode(text.data(), text.size(), recoded, 0);
  } catch (const EPPMError& e) {
    expected = e.Message;
  }
  ASSERT_FALSE(expected.empty());
  // Up to the failure the small model is the large one.
  ASSERT_EQ(encoder.Restarts(), 0);

  TPPMModel large(c.Order, 16);
  Bytes coded;
  coded.resize(large.Encode(text.data(), text.size(), coded, 0));
  TPPMModel small(c.Order, 1);
  Bytes out(text.size());
  std::string message;
  try {
    small.Decode(coded.data(), coded.size(), out);
  } catch (const EPPMError& e) {
    message = e.Message;
  }
  EXPECT_EQ(message, expected);
  EXPECT_EQ(small.Restarts(), 0);
}

}  // namespace
}  // namespace zk
